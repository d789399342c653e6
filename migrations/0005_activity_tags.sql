-- Własne aktywności dnia: tablica JSON z nazwami wybranych tagów; istniejące wpisy dostają '[]'.
ALTER TABLE day_entries ADD COLUMN custom_tags TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(custom_tags) AND json_type(custom_tags) = 'array');

-- Własne tagi aktywności użytkownika, najwyżej pięć (miejsca 1-5).
-- name to nazwa bez otaczających spacji, od 1 do 20 znaków; name_key to jej klucz.
-- Klucze trzech stałych aktywności (lek doraźny, trening, spacer) są zajęte.
-- Bez znaczników czasu, dirty i miękkiego usuwania: usunięty tag znika z tabeli.
-- Niejawny rowid zostaje, bo tagi wypisuje się w kolejności dodania.
CREATE TABLE activity_tags (
  name_key TEXT NOT NULL CHECK (name_key NOT IN ('lek doraźny', 'trening', 'spacer')),
  name TEXT NOT NULL CHECK (name = trim(name) AND length(name) BETWEEN 1 AND 20),
  slot INTEGER NOT NULL CHECK (slot IN (1, 2, 3, 4, 5)),
  PRIMARY KEY (name_key),
  UNIQUE (slot)
);
