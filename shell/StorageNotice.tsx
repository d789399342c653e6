import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { openJournal } from "../store/journal";
import type { StorageNotice as NoticeKind } from "../store/journalDb";

const texts: Record<NoticeKind, string> = {
  "other-tab":
    "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.",
  unsupported:
    "Ta przeglądarka nie pozwala zapisywać danych na stałe (np. tryb prywatny). Możesz się rozejrzeć, ale wpisy znikną po zamknięciu.",
};

/** Says when what is written here will not be kept; decided once each time it appears. */
export function StorageNotice(): JSX.Element | null {
  const [notice, setNotice] = useState<NoticeKind | null>(null);

  useEffect(() => {
    let shown = true;
    openJournal().then(
      (db) => {
        if (shown) setNotice(db.persistent ? null : (db.notice ?? "unsupported"));
      },
      () => {
        if (shown) setNotice("unsupported");
      },
    );
    return () => {
      shown = false;
    };
  }, []);

  if (!notice) return null;
  return (
    <p class="storage-notice" role="status" data-notice={notice}>
      {texts[notice]}
    </p>
  );
}
