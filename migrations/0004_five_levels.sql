-- Nastrój i lęk przechodzą ze skali 1-10 na pięć poziomów. Każda para kolejnych
-- starych ocen daje jeden poziom: 1 i 2 -> 1, 3 i 4 -> 2, 5 i 6 -> 3, 7 i 8 -> 4, 9 i 10 -> 5.
-- Dawne oceny istniejących wpisów zostają w legacy_mood_10 i legacy_anxiety_10;
-- nowe wpisy mają tam NULL.
CREATE TABLE day_entries_five_levels (
  id TEXT PRIMARY KEY NOT NULL,
  day TEXT NOT NULL,
  mood INTEGER NOT NULL CHECK (mood IN (1, 2, 3, 4, 5)),
  anxiety INTEGER NOT NULL CHECK (anxiety IN (1, 2, 3, 4, 5)),
  legacy_mood_10 INTEGER,
  legacy_anxiety_10 INTEGER,
  sleep_hours REAL CHECK (sleep_hours IS NULL OR sleep_hours BETWEEN 0 AND 24),
  rescue_med INTEGER NOT NULL DEFAULT 0,
  workout INTEGER NOT NULL DEFAULT 0,
  walk INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  dirty INTEGER NOT NULL DEFAULT 1
);

-- Kopiujemy wszystkie wiersze, także usunięte miękko. Dzielenie jest całkowite.
-- updated_at i dirty zostają bez zmian: przeliczenie skali nie jest zmianą użytkownika.
INSERT INTO day_entries_five_levels (
  id, day, mood, anxiety, legacy_mood_10, legacy_anxiety_10, sleep_hours,
  rescue_med, workout, walk, note, created_at, updated_at, deleted_at, dirty
)
SELECT
  id, day, CAST((mood + 1) / 2 AS INTEGER), CAST((anxiety + 1) / 2 AS INTEGER), mood, anxiety, sleep_hours,
  rescue_med, workout, walk, note, created_at, updated_at, deleted_at, dirty
FROM day_entries;

-- Stare indeksy znikają razem ze starą tabelą.
DROP TABLE day_entries;

ALTER TABLE day_entries_five_levels RENAME TO day_entries;

-- Jeden żywy wpis na lokalny dzień; wpisy usunięte miękko mogą zostać obok.
CREATE UNIQUE INDEX day_entries_one_per_day ON day_entries (day) WHERE deleted_at IS NULL;

-- Wiersze do wysłania przy synchronizacji.
CREATE INDEX day_entries_dirty ON day_entries (dirty) WHERE dirty = 1;
