-- sent_at: kiedy użytkownik po raz pierwszy skopiował wiadomość, żeby wysłać ją ręcznie;
-- NULL, dopóki tego nie zrobił. Program sam nigdy niczego nie wysyła.
ALTER TABLE messages ADD COLUMN sent_at TEXT;
