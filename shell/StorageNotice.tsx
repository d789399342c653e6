import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { openJournal } from "../store/journal";
import { device, type JournalStorage, type StorageNotice as NoticeKind } from "../store/device/device";
import type { JournalDb } from "../store/journalDb";
import { type JournalProblem, type JournalProblemKind, journalProblemOf } from "../store/journalProblem";

type NoticeShown = NoticeKind | "left-behind";

const texts: Record<NoticeShown, string> = {
  "other-tab":
    "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.",
  unsupported:
    "Ta przeglądarka nie pozwala zapisywać danych na stałe (np. tryb prywatny). Możesz się rozejrzeć, ale wpisy znikną po zamknięciu.",
  "left-behind":
    "Druga karta została zamknięta i od teraz zmiany z tej karty są zachowywane. Części zmian zrobionych tu wcześniej nie udało się przenieść, bo dziennik miał już w tym miejscu inne dane (np. wpis z tego samego dnia).",
};

// Each text names the journal's place between its two pieces.
const problemTexts: Record<JournalProblemKind, [string, string]> = {
  unwritable: [
    "Nie można zapisywać w pliku dziennika",
    ". Sprawdź, czy plik i jego folder nie są tylko do odczytu. Dopóki to się nie zmieni, nic nowego nie zostanie zachowane.",
  ],
  damaged: [
    "Plik dziennika",
    " jest uszkodzony. stillwren go nie otworzy ani nie zmieni — zrób jego kopię, zanim spróbujesz go naprawić.",
  ],
  foreign: ["Plik", " nie jest dziennikiem stillwren albo jest niepełny. stillwren go nie otworzy ani nie zmieni."],
  newer: [
    "Plik dziennika",
    " pochodzi z nowszej wersji stillwren. Ta wersja go nie otworzy ani nie zmieni — zainstaluj nowszą.",
  ],
  migration: [
    "Nie udało się przygotować pliku dziennika",
    " dla tej wersji stillwren. Nieudana zmiana została cofnięta; spróbuj ponownie po ponownym uruchomieniu.",
  ],
  unreadable: ["Nie udało się otworzyć pliku dziennika", ". stillwren go nie zmienia."],
};

type Shown = { notice: NoticeShown } | { problem: JournalProblem } | null;

function shownFor(db: JournalDb, storage: JournalStorage): Shown {
  if (!db.persistent) return { notice: storage.notice() ?? "unsupported" };
  return storage.leftBehind() ? { notice: "left-behind" } : null;
}

function decide(error: unknown): Shown {
  const problem = journalProblemOf(error);
  if (problem) return { problem };
  // A journal file is never the browser's storage: its failure is no private mode.
  return device().journalStorage.home === "file"
    ? { problem: { kind: "unreadable", file: "" } }
    : { notice: "unsupported" };
}

function ProblemText(p: { problem: JournalProblem }): JSX.Element {
  const [before, after] = problemTexts[p.problem.kind];
  const place = device().journalStorage.home === "file" ? p.problem.file : "w tej przeglądarce";
  return (
    <>
      {before}
      {place ? (
        <>
          {" "}
          <span class="storage-notice__file">{place}</span>
        </>
      ) : null}
      {after}
    </>
  );
}

/**
 * Says when what is written here will not be kept, or why the journal could not be opened;
 * decided each time it appears and whenever the journal changes under it. Both regions exist
 * from the start so that screen readers announce the text when it arrives.
 */
export function StorageNotice(p: { problemsOnly?: boolean } = {}): JSX.Element {
  const [shown, setShown] = useState<Shown>(null);

  useEffect(() => {
    let alive = true;
    let stop = () => {};
    openJournal().then(
      (db) => {
        if (!alive) return;
        // Again when the journal changes under it: a tab in memory that takes over the stored journal.
        const storage = device().journalStorage;
        const look = () => setShown(shownFor(db, storage));
        look();
        stop = storage.onChange(look);
      },
      (error: unknown) => {
        console.warn("opening the journal", error);
        if (alive) setShown(decide(error));
      },
    );
    return () => {
      alive = false;
      stop();
    };
  }, []);

  return (
    <>
      {/* The start screen names only a journal that cannot be opened; how it is kept is the areas' concern. */}
      {p.problemsOnly ? null : (
        <div role="status" class="storage-notice-region">
          {shown && "notice" in shown ? (
            <p class="storage-notice" data-notice={shown.notice}>
              {texts[shown.notice]}
            </p>
          ) : null}
        </div>
      )}
      <div role="alert" class="storage-notice-region">
        {shown && "problem" in shown ? (
          <p class="storage-notice storage-notice--problem" data-problem={shown.problem.kind}>
            <ProblemText problem={shown.problem} />
          </p>
        ) : null}
      </div>
    </>
  );
}
