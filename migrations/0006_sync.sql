-- Synchronizacja dziennika konta: kopia na tym urządzeniu wymienia zmiany z serwerem.
-- Dziennik lokalny (bez konta) zostawia te tabele puste.

-- Dla każdego rekordu wersja serwera (revision), którą to urządzenie widziało ostatnio.
-- Serwer przyjmuje wysłaną zmianę tylko wtedy, gdy jego kopia nadal ma tę wersję.
CREATE TABLE sync_rows (
  tbl TEXT NOT NULL CHECK (tbl IN ('day_entries', 'thoughts', 'messages')),
  id TEXT NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 0),
  PRIMARY KEY (tbl, id)
);

-- Wersja rekordu, która przegrała, gdy dwa urządzenia zmieniły go niezależnie: zostaje,
-- dopóki użytkownik jej nie przyjmie albo nie odrzuci. id to rekord, z którym konkuruje;
-- body to obiekt JSON z kolumnami tamtej wersji.
CREATE TABLE sync_others (
  tbl TEXT NOT NULL CHECK (tbl IN ('day_entries', 'thoughts', 'messages')),
  id TEXT NOT NULL,
  body TEXT NOT NULL CHECK (json_valid(body) AND json_type(body) = 'object'),
  kept_at TEXT NOT NULL,
  PRIMARY KEY (tbl, id)
);

-- Stan wymiany z serwerem: kursor nadany przez serwer, ostatnio uzgodnione własne tagi itp.
CREATE TABLE sync_state (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
