// The user's own activity tags: at most five, listed in the order they were added.
import { catalogue } from "../../store/catalogue";
import { openJournal } from "../../store/journal";
import { trimWhiteSpace } from "../../store/text";
import { fixedActivities } from "./entries";

const maxTagLength = 20;

/** Names with the same key are one tag, whatever their case or Unicode composition. */
export function tagKey(name: string): string {
  return name.normalize("NFC").toLocaleLowerCase("pl");
}

const fixedKeys = new Set(fixedActivities.map((activity) => tagKey(activity.label)));

const controlCharacter = /[\u0000-\u001f\u007f]/;

export function isValidTagName(name: string): boolean {
  return (
    name.length > 0 &&
    name.length <= maxTagLength &&
    name === trimWhiteSpace(name.normalize("NFC")) &&
    !controlCharacter.test(name) &&
    !fixedKeys.has(tagKey(name))
  );
}

export async function listActivityTags(): Promise<string[]> {
  const db = await openJournal();
  const rows = await db.select<{ name: string }>(catalogue.activityTags);
  return rows.map((row) => row.name);
}

/**
 * Takes the lowest free slot. With five tags, or one of the same key, nothing is
 * stored and nothing is reported: callers list the tags again to see the outcome.
 */
export async function addActivityTag(name: string): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.addActivityTag, [tagKey(name), name]);
}

/** Entries that name the tag keep it. */
export async function removeActivityTag(name: string): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.removeActivityTag, [tagKey(name)]);
}
