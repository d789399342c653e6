// A journal replaced as a whole (a restored backup): the screens on show read it again.

let replacements = 0;
const listeners = new Set<() => void>();

/** How many times the journal has been replaced in this page. */
export const journalReplacements = (): number => replacements;

export function announceJournalReplaced(): void {
  replacements++;
  for (const listener of [...listeners]) listener();
}

/** Calls back after every replacement; answers a function that stops the calls. */
export function onJournalReplaced(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
