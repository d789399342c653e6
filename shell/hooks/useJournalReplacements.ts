// Counts of journal replacements and changes from elsewhere, for a screen's loads to depend on:
// it reads again after one.
import { useEffect, useState } from "preact/hooks";
import { journalChanges, journalReplacements, onJournalReplaced } from "../../store/journalReplaced";

function useCount(count: () => number): number {
  const [value, setValue] = useState(count);
  useEffect(() => {
    const stop = onJournalReplaced(() => setValue(count()));
    // One may have come between the first draw and now.
    setValue(count());
    return stop;
  }, []);
  return value;
}

/** Grows when the whole journal was replaced (a restored backup). */
export function useJournalReplacements(): number {
  return useCount(journalReplacements);
}

/** Grows when the journal was replaced or another device's rows arrived. */
export function useJournalChanges(): number {
  return useCount(journalChanges);
}
