// The count of journal replacements, for a screen's loads to depend on: it reads again after one.
import { useEffect, useState } from "preact/hooks";
import { journalReplacements, onJournalReplaced } from "../../store/journalReplaced";

export function useJournalReplacements(): number {
  const [count, setCount] = useState(journalReplacements);
  useEffect(() => {
    const stop = onJournalReplaced(() => setCount(journalReplacements()));
    // One may have come between the first draw and now.
    setCount(journalReplacements());
    return stop;
  }, []);
  return count;
}
