// The local day while a screen stays open. Timers stall while the computer sleeps
// and may be held back in a hidden window, so besides the one for midnight the wall
// clock is looked at every few seconds, on focus, when the window turns visible, and
// as a press or a key begins: the first touch after a sleep must not land on yesterday.
import { useEffect, useState } from "preact/hooks";
import { addDays, localDay, parseLocalDay } from "../../store/days";

/** How often the wall clock is compared with the day on screen. */
const DAY_CHECK_MS = 15_000;

/** Slack after midnight, so the new day has certainly begun when we look. */
const MIDNIGHT_SLACK_MS = 25;

export function useToday(): string {
  const [today, setToday] = useState(() => localDay());

  useEffect(() => {
    const check = () => setToday(localDay());
    const midnight = parseLocalDay(addDays(today, 1)).getTime();
    const timer = setTimeout(check, Math.max(0, midnight - Date.now()) + MIDNIGHT_SLACK_MS);
    const interval = setInterval(check, DAY_CHECK_MS);
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", check);
    window.addEventListener("pointerdown", check, true);
    window.addEventListener("keydown", check, true);
    // The day may have turned between the first draw and now.
    check();
    return () => {
      clearTimeout(timer);
      clearInterval(interval);
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", check);
      window.removeEventListener("pointerdown", check, true);
      window.removeEventListener("keydown", check, true);
    };
  }, [today]);

  return today;
}
