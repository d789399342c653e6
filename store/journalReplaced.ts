// A journal replaced as a whole (a restored backup), or changed from elsewhere (another device's
// rows taken in by the exchange): the screens on show read it again.

let replacements = 0;
let changes = 0;
const listeners = new Set<() => void>();

/** How many times the journal has been replaced in this page. */
export const journalReplacements = (): number => replacements;

/** How many times the journal has been replaced or changed from elsewhere in this page. */
export const journalChanges = (): number => changes;

function announce(): void {
  for (const listener of [...listeners]) listener();
}

export function announceJournalReplaced(): void {
  replacements++;
  changes++;
  announce();
}

/** Rows written by another device arrived: lists read again, a form being edited stays as it is. */
export function announceJournalChanged(): void {
  changes++;
  announce();
}

/** Calls back after every replacement or change from elsewhere; answers a function that stops the calls. */
export function onJournalReplaced(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
