// Activity tags travel as a set: what was added or removed here since the last agreement with
// the server is sent; what the server's list says otherwise is taken in.
import { catalogue } from "../catalogue";
import type { JournalDb } from "../journalDb";
import { BadAnswer } from "./tables";

export interface Tag {
  name_key: string;
  name: string;
}

export interface TagChanges {
  add: Tag[];
  remove: string[];
}

export async function readState(db: JournalDb): Promise<Map<string, string>> {
  const rows = await db.select<{ key: string; value: string }>(catalogue.syncState);
  return new Map(rows.map((row) => [row.key, row.value]));
}

/** The tag keys last agreed with the server. */
export function agreedTags(state: Map<string, string>): string[] {
  try {
    const list: unknown = JSON.parse(state.get("tags") ?? "[]");
    return Array.isArray(list) ? list.filter((key): key is string => typeof key === "string") : [];
  } catch {
    return [];
  }
}

export async function tagChanges(db: JournalDb, agreed: readonly string[]): Promise<TagChanges> {
  const local = await db.select<{ name_key: string; name: string }>(catalogue.syncTags);
  const keys = new Set(local.map((tag) => tag.name_key));
  return {
    add: local.filter((tag) => !agreed.includes(tag.name_key)).map(({ name_key, name }) => ({ name_key, name })),
    remove: agreed.filter((key) => !keys.has(key)),
  };
}

export function tagsOf(raw: unknown): Tag[] {
  if (!Array.isArray(raw)) throw new BadAnswer("the tags");
  return raw.map((tag) => {
    const { name_key, name } = (tag ?? {}) as Record<string, unknown>;
    if (typeof name_key !== "string" || typeof name !== "string") throw new BadAnswer("a tag");
    return { name_key, name };
  });
}

/**
 * Makes the replica's tags the server's list, keeping what was changed here since `agreed` and
 * not yet sent; `refused` tags (no free place on the server) are taken out here.
 */
export async function takeServerTags(
  db: JournalDb,
  server: readonly Tag[],
  agreed: readonly string[],
  refused: readonly string[] = [],
): Promise<void> {
  const local = await db.select<{ name_key: string }>(catalogue.syncTags);
  const localKeys = new Set(local.map((tag) => tag.name_key));
  const serverKeys = new Set(server.map((tag) => tag.name_key));
  const removed = [...localKeys].filter(
    (key) => (agreed.includes(key) && !serverKeys.has(key)) || refused.includes(key),
  );
  if (removed.length > 0) await db.execute(catalogue.syncRemoveTags, [JSON.stringify(removed)]);
  for (const tag of server) {
    const removedHere = agreed.includes(tag.name_key) && !localKeys.has(tag.name_key);
    if (!localKeys.has(tag.name_key) && !removedHere)
      await db.execute(catalogue.addActivityTag, [tag.name_key, tag.name]);
  }
}
