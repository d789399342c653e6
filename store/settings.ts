// Device settings (the reminder) kept in the journal's `settings` table.
import { catalogue } from "./catalogue";
import { openJournal } from "./journal";

/** The stored value of `key`, or null when it was never written. */
export async function readSetting(key: string): Promise<string | null> {
  const db = await openJournal();
  const rows = await db.select<{ value: string }>(catalogue.setting, [key]);
  return rows.length > 0 ? rows[0].value : null;
}

export async function writeSetting(key: string, value: string): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.setSetting, [key, value]);
}
