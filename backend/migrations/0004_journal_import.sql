-- The program's importEntries statement: many day entries in one call, so that an import
-- is stored whole or not at all (a function runs in one transaction). `entries` is JSON
-- text, an array of [mood, anxiety, sleep hours, rescue med, workout, walk, note, custom tags
-- as JSON text, id, day]; `at` fills created_at and updated_at. Returns {"rowsAffected": n}.
-- Refusals raise an error and change nothing, with the codes of journal_request; a day that
-- already has a live entry fails the whole call with 23505.

create function public.journal_import_entries(owner uuid, entries text, at text)
returns json
language plpgsql
security invoker
set search_path = ''
as $$
declare
  parsed jsonb;
  affected bigint;
begin
  if auth.uid() is null or owner is null or owner <> auth.uid() then
    raise exception 'not the signed-in user' using errcode = '42501';
  end if;
  if at is null then
    raise exception 'wrong arguments for importEntries: the moment must be text' using errcode = '22023';
  end if;
  begin
    parsed := entries::jsonb;
  exception when others then
    parsed := null;
  end;
  if parsed is null or jsonb_typeof(parsed) <> 'array' then
    raise exception 'wrong arguments for importEntries: the entries must be a JSON array' using errcode = '22023';
  end if;
  if exists (
    select 1 from jsonb_array_elements(parsed) e
    where jsonb_typeof(e) <> 'array' or jsonb_array_length(e) <> 10
      or exists (
        select 1 from unnest(array[0, 1, 3, 4, 5]) n
        where jsonb_typeof(e -> n) <> 'number' or (e -> n)::numeric <> trunc((e -> n)::numeric)
          or abs((e -> n)::numeric) > 2147483647
      )
      or jsonb_typeof(e -> 2) not in ('number', 'null')
      or exists (select 1 from unnest(array[6, 7, 8, 9]) n where jsonb_typeof(e -> n) <> 'string')
  ) then
    raise exception 'wrong arguments for importEntries: each entry must be a list of 10 values of the statement''s types'
      using errcode = '22023';
  end if;

  insert into public.day_entries
    (user_id, mood, anxiety, sleep_hours, rescue_med, workout, walk, note, updated_at, custom_tags,
     id, day, created_at, dirty)
  select owner, (e -> 0)::integer, (e -> 1)::integer, (e ->> 2)::double precision,
    (e -> 3)::integer, (e -> 4)::integer, (e -> 5)::integer, e ->> 6, at,
    e ->> 7, e ->> 8, e ->> 9, at, 1
  from jsonb_array_elements(parsed) with ordinality as x (e, n)
  order by n;
  get diagnostics affected = row_count;
  return json_build_object('rowsAffected', affected);
end
$$;

revoke execute on function public.journal_import_entries(uuid, text, text) from public, anon;
grant execute on function public.journal_import_entries(uuid, text, text) to authenticated;
