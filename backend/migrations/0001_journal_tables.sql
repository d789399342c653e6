-- The journal of each signed-in user: the columns and checks of the program's local
-- journal, plus user_id. Every key, unique index and conflict target starts with user_id,
-- so one user's ids, days, tag names or setting keys never meet another's.
-- Text compares byte by byte (collate "C"), as in the local SQLite journal, so days and
-- ISO timestamps sort and compare the same way on both.

create table public.day_entries (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text collate "C" not null,
  day text collate "C" not null,
  mood integer not null check (mood in (1, 2, 3, 4, 5)),
  anxiety integer not null check (anxiety in (1, 2, 3, 4, 5)),
  legacy_mood_10 integer,
  legacy_anxiety_10 integer,
  sleep_hours double precision check (sleep_hours is null or sleep_hours between 0 and 24),
  rescue_med integer not null default 0,
  workout integer not null default 0,
  walk integer not null default 0,
  note text not null default '',
  created_at text collate "C" not null,
  updated_at text collate "C" not null,
  deleted_at text collate "C",
  dirty integer not null default 1,
  custom_tags text not null default '[]'
    check (jsonb_typeof(custom_tags::jsonb) = 'array'),
  primary key (user_id, id)
);

-- At most one live entry per user and day; soft-deleted ones may stay beside it.
create unique index day_entries_one_per_day on public.day_entries (user_id, day) where deleted_at is null;

create table public.settings (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  key text collate "C" not null,
  value text not null,
  primary key (user_id, key)
);

create table public.thoughts (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text collate "C" not null,
  body text not null,
  visible_from text collate "C" not null,
  status text collate "C" not null default 'parked'
    check (status in ('parked', 'important', 'let_go', 'therapy', 'discussed')),
  reviewed_at text collate "C",
  created_at text collate "C" not null,
  updated_at text collate "C" not null,
  deleted_at text collate "C",
  dirty integer not null default 1,
  primary key (user_id, id)
);

create index thoughts_by_status on public.thoughts (user_id, status, visible_from) where deleted_at is null;

create table public.messages (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text collate "C" not null,
  recipient text not null default '',
  body text not null,
  unlock_at text collate "C" not null,
  notified_at text collate "C",
  created_at text collate "C" not null,
  updated_at text collate "C" not null,
  deleted_at text collate "C",
  dirty integer not null default 1,
  sent_at text collate "C",
  primary key (user_id, id)
);

create index messages_by_unlock on public.messages (user_id, unlock_at) where deleted_at is null;

-- Up to five own activity tags per user. PostgreSQL has no rowid, so the order in which
-- tags were added is kept in an explicit column.
create table public.activity_tags (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  name_key text collate "C" not null check (name_key not in ('lek doraźny', 'trening', 'spacer')),
  name text not null check (name = btrim(name, ' ') and length(name) between 1 and 20),
  slot integer not null check (slot in (1, 2, 3, 4, 5)),
  added bigint generated always as identity,
  primary key (user_id, name_key),
  unique (user_id, slot)
);

-- Each user reaches only their own rows; the API's anonymous role reaches nothing.
do $$
declare
  t text;
begin
  foreach t in array array['day_entries', 'settings', 'thoughts', 'messages', 'activity_tags'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('revoke all on table public.%I from public, anon', t);
    execute format('grant select, insert, update, delete on table public.%I to authenticated', t);
    execute format(
      'create policy own_rows on public.%I for all to authenticated'
      ' using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()))', t);
  end loop;
end
$$;
