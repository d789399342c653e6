-- The orvelle add-on's records, shared with this program. Payloads are end-to-end
-- encrypted envelopes; the plaintext columns are those of older rows. Each user reaches
-- only their own rows.

create table public.sync_key_fingerprints (
  user_id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
  fingerprint text not null,
  password_envelope text not null default '',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.user_settings (
  user_id uuid not null unique default auth.uid() references auth.users (id) on delete cascade,
  encrypted_payload text not null default '',
  blocked text[] not null default '{}',
  unlock_mode text not null default 'PAUSE_AND_REASON',
  language text not null default 'pl',
  theme text not null default 'LIGHT',
  resolution text not null default 'SHOW_BLOCKED_INFO_PAGE',
  counter_show boolean not null default true,
  counter_period text not null default 'ALL_TIME',
  -- Compared by the writers to refuse a save over another device's newer one.
  updated_at timestamptz not null default now()
);

create table public.unlock_history (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  id text collate "C" not null,
  encrypted_payload text not null default '',
  timestamp_ms bigint not null default 0,
  url text not null default '',
  rule text not null default '',
  category text not null default '',
  reason text not null default '',
  duration_minutes integer not null default 0,
  kind text not null default '',
  primary key (user_id, id)
);

do $$
declare
  t text;
begin
  foreach t in array array['sync_key_fingerprints', 'user_settings', 'unlock_history'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('revoke all on table public.%I from public, anon', t);
    execute format('grant select, insert, update, delete on table public.%I to authenticated', t);
    execute format(
      'create policy own_rows on public.%I for all to authenticated'
      ' using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()))', t);
  end loop;
end
$$;
