import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { openJournal } from "../store/journal";
import type { JournalDb, StorageNotice as NoticeKind } from "../store/journalDb";

type Shown = NoticeKind | "left-behind";

const texts: Record<Shown, string> = {
  "other-tab":
    "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.",
  unsupported:
    "Ta przeglądarka nie pozwala zapisywać danych na stałe (np. tryb prywatny). Możesz się rozejrzeć, ale wpisy znikną po zamknięciu.",
  "left-behind":
    "Druga karta została zamknięta i od teraz zmiany z tej karty są zachowywane. Części zmian zrobionych tu wcześniej nie udało się przenieść, bo dziennik miał już w tym miejscu inne dane (np. wpis z tego samego dnia).",
};

function shownFor(db: JournalDb): Shown | null {
  if (!db.persistent) return db.notice ?? "unsupported";
  return db.leftBehind ? "left-behind" : null;
}

/**
 * Says when what is written here will not be kept, or was not all kept. Decided each time it appears,
 * and again when the journal changes under it (a tab in memory that takes over the stored journal).
 */
export function StorageNotice(): JSX.Element | null {
  const [notice, setNotice] = useState<Shown | null>(null);

  useEffect(() => {
    let shown = true;
    let stop = () => {};
    openJournal().then(
      (db) => {
        if (!shown) return;
        const look = () => setNotice(shownFor(db));
        look();
        if (db.onChange) stop = db.onChange(look);
      },
      () => {
        if (shown) setNotice("unsupported");
      },
    );
    return () => {
      shown = false;
      stop();
    };
  }, []);

  if (!notice) return null;
  return (
    <p class="storage-notice" role="status" data-notice={notice}>
      {texts[notice]}
    </p>
  );
}
