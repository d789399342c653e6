// The evening reminder to make the day's entry: its settings and the daily check.
import { readEntry } from "../../checkin/entries";
import { localDay } from "../../store/days";
import { readSetting, writeSetting } from "../../store/settings";
import { device } from "../../store/device/device";

export interface ReminderSettings {
  enabled: boolean;
  /** "HH:MM", local time, as a time field gives it. */
  time: string;
}

export const defaultReminderSettings: Readonly<ReminderSettings> = { enabled: false, time: "21:00" };

export const NOTIFICATION_TITLE = "stillwren";
export const REMINDER_BODY = "Jak minął dzień? Krótki wpis, jeśli masz chwilę.";

const ENABLED_KEY = "reminder_enabled";
const TIME_KEY = "reminder_time";
const LAST_DAY_KEY = "reminder_last_day";

/** "HH:MM" with hours 00–23 and minutes 00–59, the form a time field produces. */
export function isReminderTime(text: string): boolean {
  return /^([01]\d|2[0-3]):[0-5]\d$/.test(text);
}

export async function loadReminderSettings(): Promise<ReminderSettings> {
  const [enabled, time] = await Promise.all([readSetting(ENABLED_KEY), readSetting(TIME_KEY)]);
  // A damaged stored time would make the reminder due at any hour; the default is safer.
  return {
    enabled: enabled === "1",
    time: time !== null && isReminderTime(time) ? time : defaultReminderSettings.time,
  };
}

/** Saved on only when notifications may be shown; the time is kept either way. */
export async function saveReminderSettings(wanted: ReminderSettings): Promise<ReminderSettings> {
  if (!isReminderTime(wanted.time)) throw new Error("Nieprawidłowa godzina przypomnienia.");
  const enabled = wanted.enabled ? await device().notifications.ensurePermission() : false;
  await writeSetting(ENABLED_KEY, enabled ? "1" : "0");
  await writeSetting(TIME_KEY, wanted.time);
  return { enabled, time: wanted.time };
}

/** Shows the reminder at most once a local day, from the set minute on, and only on a day without an entry. */
export async function checkDailyReminder(): Promise<void> {
  const settings = await loadReminderSettings();
  if (!settings.enabled) return;

  const now = new Date();
  const [hours, minutes] = settings.time.split(":").map(Number);
  if (now.getHours() * 60 + now.getMinutes() < hours * 60 + minutes) return;

  const today = localDay(now);
  if ((await readSetting(LAST_DAY_KEY)) === today) return;
  // Nothing is recorded here, so a day without an entry is looked at again by the next pass.
  if (await readEntry(today)) return;
  // Not recorded either: the reminder can still come today once notifications are allowed.
  if (!(await device().notifications.allowed())) return;

  // Recorded before showing, so a failure to show cannot lead to a second reminder today.
  await writeSetting(LAST_DAY_KEY, today);
  await device().notifications.show(NOTIFICATION_TITLE, REMINDER_BODY);
}
