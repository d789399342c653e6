// The evening reminder: its settings card and the daily check.
export { ReminderCard } from "./ReminderCard";
export { checkDailyReminder, NOTIFICATION_TITLE, saveReminderSettings } from "./reminder";
