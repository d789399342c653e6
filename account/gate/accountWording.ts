// Polish wording of the gate's counts.
import { pluralPl } from "../../store/wording";
import type { JournalCounts } from "../../store/sync";

/** "12 wpisów, 3 myśli, 1 wiadomość, 2 własne tagi"; kinds with none are left out. */
export function countsText(counts: JournalCounts): string {
  const parts: string[] = [];
  if (counts.entries > 0) parts.push(pluralPl(counts.entries, "wpis", "wpisy", "wpisów"));
  if (counts.thoughts > 0) parts.push(pluralPl(counts.thoughts, "myśl", "myśli", "myśli"));
  if (counts.messages > 0) parts.push(pluralPl(counts.messages, "wiadomość", "wiadomości", "wiadomości"));
  if (counts.tags > 0) parts.push(pluralPl(counts.tags, "własny tag", "własne tagi", "własnych tagów"));
  return parts.join(", ");
}

/** The question before signing out with changes the server has not taken yet. */
export function unsentQuestion(pending: number | null): string {
  if (pending === null) {
    return "Nie udało się sprawdzić, czy wszystkie zmiany dotarły na serwer. Wylogowanie usunie z tego komputera kopię dziennika konta. Wyloguj mimo to?";
  }
  return `Nie wysłano jeszcze na serwer: ${pluralPl(pending, "zmiana", "zmiany", "zmian")}. Wylogowanie usunie z tego komputera kopię dziennika konta razem z niewysłanymi zmianami. Wyloguj mimo to?`;
}
