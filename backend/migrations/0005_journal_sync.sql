-- The journal as a copy kept on each device: every write of a day entry, thought or message
-- gets a number from one sequence (its revision), so a device asks for what changed since
-- the last number it saw (journal_pull) and sends its own changes stating the revision
-- they were made on (journal_push). Writes through journal_request, the import and the
-- table API get revisions the same way, so other clients' rows reach the devices too.

create sequence public.journal_revision_seq;

alter table public.day_entries add column revision bigint;
alter table public.thoughts add column revision bigint;
alter table public.messages add column revision bigint;
update public.day_entries set revision = nextval('public.journal_revision_seq');
update public.thoughts set revision = nextval('public.journal_revision_seq');
update public.messages set revision = nextval('public.journal_revision_seq');
alter table public.day_entries alter column revision set not null;
alter table public.thoughts alter column revision set not null;
alter table public.messages alter column revision set not null;

create index day_entries_by_revision on public.day_entries (user_id, revision);
create index thoughts_by_revision on public.thoughts (user_id, revision);
create index messages_by_revision on public.messages (user_id, revision);

-- A pull trusts that once it has seen revision n of a user, no smaller one of that user
-- commits later. So one user's writing transactions take their numbers one at a time:
-- each holds the user's lock until it ends. The row trigger takes it for the row's user
-- (any writer); the statement trigger takes it for the signed-in user before the statement
-- locks any row, so a writer never waits for the lock while holding a row someone else
-- holding the lock wants (journal_push takes it first as well).
create function public.journal_take_revision()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  -- A write of only what never travels (a device's notified_at, dirty) is nothing new for
  -- the devices; a new revision would only make their next push of the row a conflict.
  if tg_op = 'UPDATE' and to_jsonb(new) - array['revision', 'notified_at', 'dirty']
      = to_jsonb(old) - array['revision', 'notified_at', 'dirty'] then
    new.revision := old.revision;
    return new;
  end if;
  perform pg_advisory_xact_lock(hashtextextended(new.user_id::text, 0));
  new.revision := nextval('public.journal_revision_seq');
  return new;
end
$$;

create function public.journal_lock_writer()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  writer uuid := auth.uid();
begin
  if writer is not null then
    perform pg_advisory_xact_lock(hashtextextended(writer::text, 0));
  end if;
  return null;
end
$$;

do $$
declare
  t text;
begin
  foreach t in array array['day_entries', 'thoughts', 'messages'] loop
    execute format(
      'create trigger lock_writer before insert or update on public.%I'
      ' for each statement execute function public.journal_lock_writer()', t);
    execute format(
      'create trigger take_revision before insert or update on public.%I'
      ' for each row execute function public.journal_take_revision()', t);
  end loop;
end
$$;

-- A row as it travels between the server and the devices: the synchronised columns and the
-- revision; never user_id, dirty or the device's own notified_at.
create function public.journal_sync_row(r public.day_entries)
returns json
language sql
stable
set search_path = ''
as $$
  select json_build_object(
    'id', r.id, 'day', r.day, 'mood', r.mood, 'anxiety', r.anxiety,
    'legacy_mood_10', r.legacy_mood_10, 'legacy_anxiety_10', r.legacy_anxiety_10,
    'sleep_hours', r.sleep_hours, 'rescue_med', r.rescue_med, 'workout', r.workout, 'walk', r.walk,
    'note', r.note, 'created_at', r.created_at, 'updated_at', r.updated_at, 'deleted_at', r.deleted_at,
    'custom_tags', r.custom_tags, 'revision', r.revision)
$$;

create function public.journal_sync_row(r public.thoughts)
returns json
language sql
stable
set search_path = ''
as $$
  select json_build_object(
    'id', r.id, 'body', r.body, 'visible_from', r.visible_from, 'status', r.status,
    'reviewed_at', r.reviewed_at, 'created_at', r.created_at, 'updated_at', r.updated_at,
    'deleted_at', r.deleted_at, 'revision', r.revision)
$$;

create function public.journal_sync_row(r public.messages)
returns json
language sql
stable
set search_path = ''
as $$
  select json_build_object(
    'id', r.id, 'recipient', r.recipient, 'body', r.body, 'unlock_at', r.unlock_at,
    'created_at', r.created_at, 'updated_at', r.updated_at, 'deleted_at', r.deleted_at,
    'sent_at', r.sent_at, 'revision', r.revision)
$$;

-- journal_pull(owner, since, max_rows) returns
--   {"cursor": n, "more": bool, "rows": [{"table": …, "row": {…}}], "tags": [{name_key, name, slot}]}
-- The owner's rows with a revision above `since`, soft-deleted ones too, in revision order
-- across the three tables, at most max_rows; `cursor` is the last one's revision (or `since`),
-- `more` says whether more wait. `tags` is the whole tag list in the order added.
create function public.journal_pull(owner uuid, since bigint, max_rows integer default 500)
returns json
language plpgsql
security invoker
set search_path = ''
as $$
declare
  picked json;
  last bigint;
  more boolean;
  tags json;
begin
  if auth.uid() is null or owner is null or owner <> auth.uid() then
    raise exception 'not the signed-in user' using errcode = '42501';
  end if;
  if since is null then
    raise exception 'wrong arguments for journal_pull: since must be a whole number' using errcode = '22023';
  end if;
  if max_rows is null or max_rows < 1 or max_rows > 1000 then
    raise exception 'wrong arguments for journal_pull: max_rows must be between 1 and 1000' using errcode = '22023';
  end if;

  -- One row more than asked tells whether more wait.
  select
    coalesce(json_agg(json_build_object('table', c.tbl, 'row', c.body) order by c.revision)
      filter (where c.n <= max_rows), '[]'),
    max(c.revision) filter (where c.n <= max_rows),
    count(*) > max_rows
  into picked, last, more
  from (
    select u.tbl, u.revision, u.body, row_number() over (order by u.revision) as n
    from (
      (select 'day_entries' as tbl, e.revision, public.journal_sync_row(e) as body
       from public.day_entries e where e.user_id = owner and e.revision > since
       order by e.revision limit max_rows + 1)
      union all
      (select 'thoughts', t.revision, public.journal_sync_row(t)
       from public.thoughts t where t.user_id = owner and t.revision > since
       order by t.revision limit max_rows + 1)
      union all
      (select 'messages', m.revision, public.journal_sync_row(m)
       from public.messages m where m.user_id = owner and m.revision > since
       order by m.revision limit max_rows + 1)
    ) u
    order by u.revision
    limit max_rows + 1
  ) c;

  select coalesce(json_agg(json_build_object('name_key', a.name_key, 'name', a.name, 'slot', a.slot)
    order by a.added), '[]')
  into tags
  from public.activity_tags a where a.user_id = owner;

  return json_build_object('cursor', coalesce(last, since), 'more', more, 'rows', picked, 'tags', tags);
end
$$;

-- journal_push(owner, changes) applies a device's changes in one transaction:
--   changes = {"rows": [{"table", "row": {…}, "base": revision or null}],
--              "tags": {"add": [{"name_key", "name"}], "remove": [name_key]}}
-- A row is written only over the revision the device based it on (or as new when the server
-- has no such row); otherwise, or when it would be a second live entry of a day, the server's
-- row comes back as a conflict and nothing is written for it. Tags: removals first, then
-- additions at the lowest free slot; one beyond five is refused. Returns
--   {"applied": [{"table", "id", "revision"}], "conflicts": [{"table", "id", "server"}],
--    "tags": [{name_key, name, slot}], "tagsRefused": [name_key]}
-- Malformed changes raise 22023 "wrong changes: …"; a value a table refuses fails the whole call.
create function public.journal_push(owner uuid, changes jsonb)
returns json
language plpgsql
security invoker
set search_path = ''
as $$
declare
  -- The columns of each table and their JSON types: t text, i whole number, n number;
  -- "?" allows null.
  columns constant jsonb := '{
    "day_entries": {"id": "t", "day": "t", "mood": "i", "anxiety": "i", "legacy_mood_10": "i?",
      "legacy_anxiety_10": "i?", "sleep_hours": "n?", "rescue_med": "i", "workout": "i", "walk": "i",
      "note": "t", "created_at": "t", "updated_at": "t", "deleted_at": "t?", "custom_tags": "t"},
    "thoughts": {"id": "t", "body": "t", "visible_from": "t", "status": "t", "reviewed_at": "t?",
      "created_at": "t", "updated_at": "t", "deleted_at": "t?"},
    "messages": {"id": "t", "recipient": "t", "body": "t", "unlock_at": "t", "created_at": "t",
      "updated_at": "t", "deleted_at": "t?", "sent_at": "t?"}
  }';
  pushed jsonb;
  item jsonb;
  tag_changes jsonb;
  value jsonb;
  tbl text;
  key text;
  kind text;
  names text;
  base bigint;
  current bigint;
  written bigint;
  free integer;
  server json;
  applied json[] := '{}';
  conflicts json[] := '{}';
  refused text[] := '{}';
begin
  if auth.uid() is null or owner is null or owner <> auth.uid() then
    raise exception 'not the signed-in user' using errcode = '42501';
  end if;

  -- Everything is checked before anything is written.
  if changes is null or jsonb_typeof(changes) <> 'object' then
    raise exception 'wrong changes: an object with rows and tags is expected' using errcode = '22023';
  end if;
  for key in select jsonb_object_keys(changes) loop
    if key not in ('rows', 'tags') then
      raise exception 'wrong changes: unknown key %', key using errcode = '22023';
    end if;
  end loop;
  pushed := coalesce(changes -> 'rows', '[]');
  if jsonb_typeof(pushed) <> 'array' then
    raise exception 'wrong changes: rows must be a list' using errcode = '22023';
  end if;
  if jsonb_array_length(pushed) > 500 then
    raise exception 'wrong changes: % rows, at most 500 in one push', jsonb_array_length(pushed)
      using errcode = '22023';
  end if;
  for n in 1 .. jsonb_array_length(pushed) loop
    item := pushed -> (n - 1);
    if jsonb_typeof(item) <> 'object' then
      raise exception 'wrong changes: row % must be an object', n using errcode = '22023';
    end if;
    for key in select jsonb_object_keys(item) loop
      if key not in ('table', 'row', 'base') then
        raise exception 'wrong changes: row %: unknown key %', n, key using errcode = '22023';
      end if;
    end loop;
    tbl := case when jsonb_typeof(item -> 'table') = 'string' then item ->> 'table' end;
    if tbl is null or not columns ? tbl then
      raise exception 'wrong changes: row %: table must be day_entries, thoughts or messages', n
        using errcode = '22023';
    end if;
    value := item -> 'base';
    if not (value is null or jsonb_typeof(value) = 'null' or case when jsonb_typeof(value) = 'number'
        then value::numeric = trunc(value::numeric) and value::numeric between 0 and 9223372036854775807
        else false end) then
      raise exception 'wrong changes: row %: base must be a revision or null', n using errcode = '22023';
    end if;
    if jsonb_typeof(item -> 'row') is distinct from 'object' then
      raise exception 'wrong changes: row %: row must be an object', n using errcode = '22023';
    end if;
    for key in select jsonb_object_keys(item -> 'row') loop
      if not (columns -> tbl) ? key then
        raise exception 'wrong changes: row %: % has no column %', n, tbl, key using errcode = '22023';
      end if;
    end loop;
    for key, kind in select e.key, e.value #>> '{}' from jsonb_each(columns -> tbl) e loop
      if not (item -> 'row') ? key then
        raise exception 'wrong changes: row %: % is missing', n, key using errcode = '22023';
      end if;
      value := item -> 'row' -> key;
      if not (case
          when jsonb_typeof(value) = 'null' then kind like '%?'
          when kind like 't%' then jsonb_typeof(value) = 'string'
          when kind like 'n%' then jsonb_typeof(value) = 'number'
          when jsonb_typeof(value) = 'number' then
            value::numeric = trunc(value::numeric) and value::numeric between -2147483648 and 2147483647
          else false
        end) then
        raise exception 'wrong changes: row %: % must be %', n, key,
          case left(kind, 1) when 't' then 'text' when 'n' then 'a number' else 'a whole number' end
          || case when kind like '%?' then ' or null' else '' end
          using errcode = '22023';
      end if;
    end loop;
  end loop;

  tag_changes := changes -> 'tags';
  if tag_changes is not null then
    if jsonb_typeof(tag_changes) <> 'object' then
      raise exception 'wrong changes: tags must be an object with add and remove' using errcode = '22023';
    end if;
    for key in select jsonb_object_keys(tag_changes) loop
      if key not in ('add', 'remove') then
        raise exception 'wrong changes: tags: unknown key %', key using errcode = '22023';
      end if;
    end loop;
    if jsonb_typeof(coalesce(tag_changes -> 'add', '[]')) <> 'array'
      or exists (
        select 1 from jsonb_array_elements(coalesce(tag_changes -> 'add', '[]')) e
        where jsonb_typeof(e) <> 'object'
          or (select count(*) from jsonb_object_keys(e)) <> 2
          or jsonb_typeof(e -> 'name_key') is distinct from 'string'
          or jsonb_typeof(e -> 'name') is distinct from 'string'
      ) then
      raise exception 'wrong changes: tags.add must be a list of {"name_key", "name"} texts' using errcode = '22023';
    end if;
    if jsonb_typeof(coalesce(tag_changes -> 'remove', '[]')) <> 'array'
      or exists (
        select 1 from jsonb_array_elements(coalesce(tag_changes -> 'remove', '[]')) e
        where jsonb_typeof(e) <> 'string'
      ) then
      raise exception 'wrong changes: tags.remove must be a list of texts' using errcode = '22023';
    end if;
  end if;

  -- Taken before any row is locked, in the order every writer of this user takes them.
  perform pg_advisory_xact_lock(hashtextextended(owner::text, 0));

  for n in 1 .. jsonb_array_length(pushed) loop
    item := pushed -> (n - 1);
    tbl := item ->> 'table';
    base := (item ->> 'base')::bigint;
    execute format(
      'select public.journal_sync_row(t), t.revision from public.%I t where t.user_id = $1 and t.id = $2 for update',
      tbl)
      into server, current
      using owner, item -> 'row' ->> 'id';

    if server is not null and current is distinct from base then
      conflicts := conflicts || json_build_object('table', tbl, 'id', item -> 'row' ->> 'id', 'server', server);
      continue;
    end if;

    if tbl = 'day_entries' and jsonb_typeof(item -> 'row' -> 'deleted_at') = 'null' then
      select public.journal_sync_row(e) into server
      from public.day_entries e
      where e.user_id = owner and e.day = item -> 'row' ->> 'day' and e.deleted_at is null
        and e.id <> item -> 'row' ->> 'id'
      for update;
      if found then
        conflicts := conflicts || json_build_object('table', tbl, 'id', item -> 'row' ->> 'id', 'server', server);
        continue;
      end if;
    end if;

    select string_agg(quote_ident(k), ', ') into names from jsonb_object_keys(columns -> tbl) k;
    if current is null then
      execute format(
        'insert into public.%1$I (user_id, %2$s) select $1, %2$s'
        ' from jsonb_populate_record(null::public.%1$I, $2) returning revision',
        tbl, names)
        into written
        using owner, item -> 'row';
    else
      execute format(
        'update public.%1$I t set (%2$s) = (select %2$s from jsonb_populate_record(null::public.%1$I, $2))'
        ' where t.user_id = $1 and t.id = $3 returning t.revision',
        tbl, names)
        into written
        using owner, item -> 'row', item -> 'row' ->> 'id';
    end if;
    applied := applied || json_build_object('table', tbl, 'id', item -> 'row' ->> 'id', 'revision', written);
  end loop;

  if tag_changes is not null then
    delete from public.activity_tags a
    where a.user_id = owner
      and a.name_key in (select jsonb_array_elements_text(coalesce(tag_changes -> 'remove', '[]')));
    for item in select e from jsonb_array_elements(coalesce(tag_changes -> 'add', '[]')) e loop
      continue when exists (
        select 1 from public.activity_tags a where a.user_id = owner and a.name_key = item ->> 'name_key');
      select min(s.slot) into free
      from generate_series(1, 5) s (slot)
      where s.slot not in (select a.slot from public.activity_tags a where a.user_id = owner);
      if free is null then
        if not item ->> 'name_key' = any (refused) then
          refused := refused || (item ->> 'name_key');
        end if;
        continue;
      end if;
      insert into public.activity_tags (user_id, name_key, name, slot)
      values (owner, item ->> 'name_key', item ->> 'name', free);
    end loop;
  end if;

  return json_build_object(
    'applied', array_to_json(applied),
    'conflicts', array_to_json(conflicts),
    'tags', (
      select coalesce(json_agg(json_build_object('name_key', a.name_key, 'name', a.name, 'slot', a.slot)
        order by a.added), '[]')
      from public.activity_tags a where a.user_id = owner),
    'tagsRefused', to_json(refused));
end
$$;

revoke all on function public.journal_take_revision() from public, anon, authenticated;
revoke all on function public.journal_lock_writer() from public, anon, authenticated;
revoke all on function public.journal_sync_row(public.day_entries) from public, anon;
revoke all on function public.journal_sync_row(public.thoughts) from public, anon;
revoke all on function public.journal_sync_row(public.messages) from public, anon;
revoke all on function public.journal_pull(uuid, bigint, integer) from public, anon;
revoke all on function public.journal_push(uuid, jsonb) from public, anon;
grant execute on function public.journal_sync_row(public.day_entries) to authenticated;
grant execute on function public.journal_sync_row(public.thoughts) to authenticated;
grant execute on function public.journal_sync_row(public.messages) to authenticated;
grant execute on function public.journal_pull(uuid, bigint, integer) to authenticated;
grant execute on function public.journal_push(uuid, jsonb) to authenticated;

-- The project grants its API roles everything on new tables and sequences by default.
-- TRUNCATE ignores row-level security (one user could empty everyone's table), REFERENCES
-- lets a foreign key probe other users' keys past it, TRIGGER runs one's code on others'
-- writes; and with a sequence, setval to its maximum stops every user's inserts. The API
-- needs none of these: identity columns take their numbers without any grant.
revoke truncate, references, trigger on all tables in schema public from public, anon, authenticated;
revoke all on all sequences in schema public from public, anon, authenticated;
alter default privileges in schema public revoke truncate, references, trigger on tables from anon, authenticated;
alter default privileges in schema public revoke all on sequences from anon, authenticated;
