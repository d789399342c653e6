-- Odłożone myśli. Zapisana myśl znika i wraca do przejrzenia od visible_from
-- (6:00 następnego dnia). Status: parked -> important, let_go albo therapy;
-- therapy -> discussed po omówieniu na terapii.
-- Jak w każdej tabeli rekordów: UUID, ostatni zapis wygrywa według updated_at,
-- miękkie usuwanie przez deleted_at, dirty = 1 to zmiana do wysłania przy synchronizacji.
CREATE TABLE IF NOT EXISTS thoughts (
  id TEXT PRIMARY KEY NOT NULL,
  body TEXT NOT NULL,
  visible_from TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'parked' CHECK (status IN ('parked', 'important', 'let_go', 'therapy', 'discussed')),
  reviewed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  dirty INTEGER NOT NULL DEFAULT 1
);

CREATE INDEX IF NOT EXISTS thoughts_by_status ON thoughts (status, visible_from) WHERE deleted_at IS NULL;

-- Zablokowane wiadomości: tekst zamknięty do unlock_at. Program nigdy nie wysyła
-- wiadomości sam; użytkownik kopiuje ją i wysyła ręcznie.
-- notified_at: kiedy to urządzenie pokazało powiadomienie o odblokowaniu; dotyczy
-- tylko tego urządzenia, więc jego zapis nie zmienia updated_at ani dirty.
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY NOT NULL,
  recipient TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL,
  unlock_at TEXT NOT NULL,
  notified_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  dirty INTEGER NOT NULL DEFAULT 1
);

CREATE INDEX IF NOT EXISTS messages_by_unlock ON messages (unlock_at) WHERE deleted_at IS NULL;
