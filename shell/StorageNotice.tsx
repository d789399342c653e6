import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { isHosted } from "../store/hostBridge";
import { openJournal } from "../store/journal";
import type { StorageNotice as NoticeKind } from "../store/journalDb";
import { type JournalProblem, type JournalProblemKind, journalProblemOf } from "../store/journalProblem";

const texts: Record<NoticeKind, string> = {
  "other-tab":
    "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.",
  unsupported:
    "Ta przeglądarka nie pozwala zapisywać danych na stałe (np. tryb prywatny). Możesz się rozejrzeć, ale wpisy znikną po zamknięciu.",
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

type Shown = { notice: NoticeKind } | { problem: JournalProblem } | null;

function decide(error: unknown): Shown {
  const problem = journalProblemOf(error);
  if (problem) return { problem };
  // The desktop journal is a file, never the browser's storage: its failure is no private mode.
  return isHosted ? { problem: { kind: "unreadable", file: "" } } : { notice: "unsupported" };
}

function ProblemText(p: { problem: JournalProblem }): JSX.Element {
  const [before, after] = problemTexts[p.problem.kind];
  const place = isHosted ? p.problem.file : "w tej przeglądarce";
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
 * decided once each time it appears. Both regions exist from the start so that screen
 * readers announce the text when it arrives.
 */
export function StorageNotice(): JSX.Element {
  const [shown, setShown] = useState<Shown>(null);

  useEffect(() => {
    let alive = true;
    openJournal().then(
      (db) => {
        if (alive) setShown(db.persistent ? null : { notice: db.notice ?? "unsupported" });
      },
      (error: unknown) => {
        console.warn("opening the journal", error);
        if (alive) setShown(decide(error));
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <>
      <div role="status" class="storage-notice-region">
        {shown && "notice" in shown ? (
          <p class="storage-notice" data-notice={shown.notice}>
            {texts[shown.notice]}
          </p>
        ) : null}
      </div>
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
