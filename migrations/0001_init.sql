-- Wpisy dnia: jeden wpis na lokalny dzień (tekst RRRR-MM-DD, sortuje się jak data).
-- Każdy rekord ma identyfikator UUID w wersji 4 (małe litery), nadany przed wstawieniem.
-- updated_at to chwila ostatniej zmiany: przy scalaniu wygrywa ostatni zapis.
-- Usuwanie jest miękkie: wiersz dostaje deleted_at i zostaje w tabeli.
-- dirty = 1: wiersz zmieniony na tym urządzeniu, do wysłania przy synchronizacji.
-- Nastrój i lęk w skali od 1 do 10; rescue_med, workout i walk to flagi 0 lub 1.
CREATE TABLE IF NOT EXISTS day_entries (
  id TEXT PRIMARY KEY NOT NULL,
  day TEXT NOT NULL,
  mood INTEGER NOT NULL CHECK (mood BETWEEN 1 AND 10),
  anxiety INTEGER NOT NULL CHECK (anxiety BETWEEN 1 AND 10),
  sleep_hours REAL CHECK (sleep_hours IS NULL OR (sleep_hours >= 0 AND sleep_hours <= 24)),
  rescue_med INTEGER NOT NULL DEFAULT 0,
  workout INTEGER NOT NULL DEFAULT 0,
  walk INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  dirty INTEGER NOT NULL DEFAULT 1
);

-- Najwyżej jeden żywy wpis na dzień; wpisy usunięte miękko mogą zostać obok niego.
CREATE UNIQUE INDEX IF NOT EXISTS day_entries_one_per_day ON day_entries (day) WHERE deleted_at IS NULL;

-- Wiersze czekające na synchronizację.
CREATE INDEX IF NOT EXISTS day_entries_dirty ON day_entries (dirty) WHERE dirty = 1;

-- Ustawienia tego urządzenia (np. przypomnienie); lokalne, nie są synchronizowane.
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
