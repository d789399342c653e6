// While the shell is shown: the evening reminder and the announcement of unlocked messages.
import { takeDueMessages } from "./messages";
import { device } from "../store/device/device";
import { checkDailyReminder, NOTIFICATION_TITLE } from "./reminder";

export const SCHEDULER_INTERVAL_MS = 30_000;

export const ONE_MESSAGE_BODY = "Minęły 24 godziny. Wiadomość czeka na Twoją decyzję.";
export const MANY_MESSAGES_BODY = "Minęły 24 godziny. Wiadomości czekają na Twoją decyzję.";

/** One pass: a failing reminder check ends it, so the messages wait for the next pass. */
export async function schedulerTick(): Promise<void> {
  await checkDailyReminder();
  const count = await takeDueMessages();
  if (count > 0)
    await device().notifications.show(NOTIFICATION_TITLE, count === 1 ? ONE_MESSAGE_BODY : MANY_MESSAGES_BODY);
}

// Passes run one at a time across every scheduler of the page: two passes side by side could
// both count the same unlocked messages before either marks them. A pass that falls due while
// another runs waits for it; several such collapse into one.
let running = false;
let waiting = false;
let liveSchedulers = 0;

async function runPasses(): Promise<void> {
  if (running) {
    waiting = true;
    return;
  }
  running = true;
  try {
    do {
      waiting = false;
      try {
        await schedulerTick();
      } catch (error) {
        console.warn("scheduler", error);
      }
    } while (waiting && liveSchedulers > 0);
  } finally {
    running = false;
    waiting = false;
  }
}

/** Runs a pass now and then every 30 s; the answer stops the timer. */
export function startScheduler(): () => void {
  liveSchedulers += 1;
  let stopped = false;
  void runPasses();
  const timer = setInterval(() => void runPasses(), SCHEDULER_INTERVAL_MS);
  return () => {
    if (stopped) return;
    stopped = true;
    liveSchedulers -= 1;
    clearInterval(timer);
  };
}
