-- The online journal's two entry points. The program sends the name of a statement
-- (its catalogue key) and the parameter list; each name runs one fixed statement here,
-- with the list's values bound as parameters. Both run as the caller (security invoker)
-- under the row-level security of the tables, and refuse any owner but the signed-in user.
--
-- journal_request returns a JSON array of row objects for a reading statement (the
-- columns and order of the local statement) and {"rowsAffected": n} for a writing one.
-- Refusals raise an error and change nothing:
--   42501 "not the signed-in user"       no login, or owner <> auth.uid()
--   22023 "unknown operation: <name>"    no statement of that name
--   22023 "wrong arguments for <name>: …" not a list, wrong count or a value of the wrong type

create function public.journal_request(owner uuid, operation text, args jsonb)
returns json
language plpgsql
security invoker
set search_path = ''
as $$
declare
  -- One letter per parameter: t text, i integer, n number or null.
  signature text;
  kind text;
  arg jsonb;
  fits boolean;
  affected bigint;
  result json;
begin
  -- A bare "owner <> auth.uid()" would let a request without a login through.
  if auth.uid() is null or owner is null or owner <> auth.uid() then
    raise exception 'not the signed-in user' using errcode = '42501';
  end if;

  signature := case operation
    when 'entry' then 't'
    when 'entriesRange' then 'tt'
    when 'entriesAll' then ''
    when 'insertEntry' then 'iiniiittttt'
    when 'updateEntry' then 'iiniiitttt'
    when 'activityTags' then ''
    when 'addActivityTag' then 'tt'
    when 'removeActivityTag' then 't'
    when 'parkThought' then 'tttt'
    when 'reviewThoughts' then 't'
    when 'reviewThought' then 'ttt'
    when 'addTherapyThought' then 'ttt'
    when 'therapyThoughts' then ''
    when 'thoughtStats' then 't'
    when 'lockMessage' then 'ttttt'
    when 'messages' then ''
    when 'postponeMessage' then 'ttt'
    when 'markMessageSent' then 'tt'
    when 'deleteMessage' then 'tt'
    when 'dueMessages' then 't'
    when 'markNotified' then 't'
    when 'messageStats' then 'tt'
    when 'dashboardCounts' then 't'
    when 'setting' then 't'
    when 'setSetting' then 'tt'
  end;
  if signature is null then
    raise exception 'unknown operation: %', coalesce(operation, 'null') using errcode = '22023';
  end if;

  if args is null or jsonb_typeof(args) <> 'array' then
    raise exception 'wrong arguments for %: a list of % values is expected', operation, length(signature)
      using errcode = '22023';
  end if;
  if jsonb_array_length(args) <> length(signature) then
    raise exception 'wrong arguments for %: % values given, % expected',
      operation, jsonb_array_length(args), length(signature) using errcode = '22023';
  end if;
  for n in 1 .. length(signature) loop
    kind := substr(signature, n, 1);
    arg := args -> (n - 1);
    fits := case kind
      when 't' then jsonb_typeof(arg) = 'string'
      when 'i' then case when jsonb_typeof(arg) = 'number'
        then arg::numeric = trunc(arg::numeric) and arg::numeric between -2147483648 and 2147483647
        else false end
      when 'n' then jsonb_typeof(arg) in ('number', 'null')
    end;
    if not fits then
      raise exception 'wrong arguments for %: value % must be %', operation, n,
        case kind when 't' then 'text' when 'i' then 'a whole number' else 'a number or null' end
        using errcode = '22023';
    end if;
  end loop;

  case operation
  when 'entry' then
    select coalesce(json_agg(r), '[]') into result from (
      select id, day, mood, anxiety, legacy_mood_10, legacy_anxiety_10, sleep_hours, rescue_med, workout,
        walk, note, created_at, updated_at, deleted_at, dirty, custom_tags
      from public.day_entries
      where user_id = owner and day = args ->> 0 and deleted_at is null
      limit 1
    ) r;

  when 'entriesRange' then
    select coalesce(json_agg(r order by r.day), '[]') into result from (
      select id, day, mood, anxiety, legacy_mood_10, legacy_anxiety_10, sleep_hours, rescue_med, workout,
        walk, note, created_at, updated_at, deleted_at, dirty, custom_tags
      from public.day_entries
      where user_id = owner and day >= args ->> 0 and day <= args ->> 1 and deleted_at is null
    ) r;

  when 'entriesAll' then
    select coalesce(json_agg(r order by r.day), '[]') into result from (
      select id, day, mood, anxiety, legacy_mood_10, legacy_anxiety_10, sleep_hours, rescue_med, workout,
        walk, note, created_at, updated_at, deleted_at, dirty, custom_tags
      from public.day_entries
      where user_id = owner and deleted_at is null
    ) r;

  when 'insertEntry' then
    insert into public.day_entries
      (user_id, mood, anxiety, sleep_hours, rescue_med, workout, walk, note, updated_at, custom_tags,
       id, day, created_at, dirty)
    values
      (owner, (args -> 0)::integer, (args -> 1)::integer, (args ->> 2)::double precision,
       (args -> 3)::integer, (args -> 4)::integer, (args -> 5)::integer, args ->> 6, args ->> 7,
       args ->> 8, args ->> 9, args ->> 10, args ->> 7, 1);
    get diagnostics affected = row_count;

  when 'updateEntry' then
    update public.day_entries
    set mood = (args -> 0)::integer, anxiety = (args -> 1)::integer,
      sleep_hours = (args ->> 2)::double precision, rescue_med = (args -> 3)::integer,
      workout = (args -> 4)::integer, walk = (args -> 5)::integer, note = args ->> 6,
      updated_at = args ->> 7, dirty = 1, custom_tags = args ->> 8
    where user_id = owner and id = args ->> 9;
    get diagnostics affected = row_count;

  when 'activityTags' then
    select coalesce(json_agg(json_build_object('name', t.name) order by t.added), '[]') into result
    from public.activity_tags t where t.user_id = owner;

  when 'addActivityTag' then
    insert into public.activity_tags (user_id, slot, name_key, name)
    select owner, free.slot, args ->> 0, args ->> 1
    from (values (1), (2), (3), (4), (5)) as free (slot)
    where free.slot not in (select t.slot from public.activity_tags t where t.user_id = owner)
    order by free.slot
    limit 1
    on conflict (user_id, name_key) do nothing;
    get diagnostics affected = row_count;

  when 'removeActivityTag' then
    delete from public.activity_tags where user_id = owner and name_key = args ->> 0;
    get diagnostics affected = row_count;

  when 'parkThought' then
    insert into public.thoughts (user_id, id, body, visible_from, status, created_at, updated_at, dirty)
    values (owner, args ->> 0, args ->> 1, args ->> 2, 'parked', args ->> 3, args ->> 3, 1);
    get diagnostics affected = row_count;

  when 'reviewThoughts' then
    select coalesce(json_agg(r order by r.created_at), '[]') into result from (
      select id, body, visible_from, status, created_at from public.thoughts
      where user_id = owner and status = 'parked' and visible_from <= args ->> 0 and deleted_at is null
    ) r;

  when 'reviewThought' then
    update public.thoughts
    set status = args ->> 0, reviewed_at = args ->> 1, updated_at = args ->> 1, dirty = 1
    where user_id = owner and id = args ->> 2;
    get diagnostics affected = row_count;

  when 'addTherapyThought' then
    insert into public.thoughts (user_id, id, body, visible_from, status, created_at, updated_at, dirty)
    values (owner, args ->> 0, args ->> 1, args ->> 2, 'therapy', args ->> 2, args ->> 2, 1)
    on conflict (user_id, id) do nothing;
    get diagnostics affected = row_count;

  when 'therapyThoughts' then
    select coalesce(json_agg(r order by r.created_at), '[]') into result from (
      select id, body, visible_from, status, created_at from public.thoughts
      where user_id = owner and status = 'therapy' and deleted_at is null
    ) r;

  when 'thoughtStats' then
    select coalesce(json_agg(r order by r.status), '[]') into result from (
      select status, count(*) as count from public.thoughts
      where user_id = owner and deleted_at is null and reviewed_at is not null and reviewed_at >= args ->> 0
      group by status
    ) r;

  when 'lockMessage' then
    insert into public.messages (user_id, id, recipient, body, unlock_at, created_at, updated_at, dirty)
    values (owner, args ->> 0, args ->> 1, args ->> 2, args ->> 3, args ->> 4, args ->> 4, 1);
    get diagnostics affected = row_count;

  when 'messages' then
    select coalesce(json_agg(r order by r.unlock_at), '[]') into result from (
      select id, recipient, body, unlock_at, created_at from public.messages
      where user_id = owner and deleted_at is null
    ) r;

  when 'postponeMessage' then
    update public.messages
    set unlock_at = args ->> 0, notified_at = null, updated_at = args ->> 1, dirty = 1
    where user_id = owner and id = args ->> 2;
    get diagnostics affected = row_count;

  when 'markMessageSent' then
    update public.messages
    set sent_at = coalesce(sent_at, args ->> 0), updated_at = args ->> 0, dirty = 1
    where user_id = owner and id = args ->> 1;
    get diagnostics affected = row_count;

  when 'deleteMessage' then
    update public.messages
    set deleted_at = args ->> 0, updated_at = args ->> 0, dirty = 1
    where user_id = owner and id = args ->> 1;
    get diagnostics affected = row_count;

  when 'dueMessages' then
    select coalesce(json_agg(r), '[]') into result from (
      select id from public.messages
      where user_id = owner and deleted_at is null and notified_at is null and unlock_at <= args ->> 0
    ) r;

  when 'markNotified' then
    update public.messages
    set notified_at = args ->> 0
    where user_id = owner and deleted_at is null and notified_at is null and unlock_at <= args ->> 0;
    get diagnostics affected = row_count;

  when 'messageStats' then
    select json_agg(r) into result from (
      select count(*) as total, sum(case when sent_at is not null then 1 else 0 end) as sent
      from public.messages
      where user_id = owner and unlock_at <= args ->> 0 and created_at >= args ->> 1
    ) r;

  when 'dashboardCounts' then
    select json_agg(r) into result from (
      select
        (select count(*) from public.thoughts t where t.user_id = owner and t.deleted_at is null) as notes,
        count(case when m.unlock_at <= args ->> 0 then 1 end) as ready,
        min(case when m.unlock_at > args ->> 0 then m.unlock_at end) as next_unlock
      from public.messages m
      where m.user_id = owner and m.deleted_at is null and m.sent_at is null
    ) r;

  when 'setting' then
    select coalesce(json_agg(r), '[]') into result from (
      select value from public.settings where user_id = owner and key = args ->> 0
    ) r;

  when 'setSetting' then
    insert into public.settings (user_id, key, value)
    values (owner, args ->> 0, args ->> 1)
    on conflict (user_id, key) do update set value = excluded.value;
    get diagnostics affected = row_count;
  end case;

  if affected is not null then
    return json_build_object('rowsAffected', affected);
  end if;
  return result;
end
$$;

-- The start screen's counts: the dashboardCounts statement at the moment as_of.
create function public.journal_dashboard_counts(owner uuid, as_of text)
returns json
language sql
security invoker
set search_path = ''
as $$
  select public.journal_request(owner, 'dashboardCounts', jsonb_build_array(as_of))
$$;

revoke execute on function public.journal_request(uuid, text, jsonb) from public, anon;
revoke execute on function public.journal_dashboard_counts(uuid, text) from public, anon;
grant execute on function public.journal_request(uuid, text, jsonb) to authenticated;
grant execute on function public.journal_dashboard_counts(uuid, text) to authenticated;
