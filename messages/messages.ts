// Locked messages: written now, offered for a decision 24 hours later. Nothing is ever sent from here.
import { catalogue } from "../store/catalogue";
import { openJournal } from "../store/journal";
import type { Row } from "../store/journalDb";
import { newRecordId, nowTimestamp } from "../store/records";
import { trimWhiteSpace } from "../store/text";

export interface Message {
  id: string;
  recipient: string;
  body: string;
  unlockAt: string;
  createdAt: string;
}

/** Elapsed time, so a lock across a clock change ends at 09:00 or 11:00 local time. */
export const messageLockMs = 86_400_000;

function messageFromRow(row: Row): Message {
  return {
    id: row.id as string,
    recipient: row.recipient as string,
    body: row.body as string,
    unlockAt: row.unlock_at as string,
    createdAt: row.created_at as string,
  };
}

/** Unlocked from `unlockAt` on, inclusive. */
export function isMessageUnlocked(message: Message, at: number = Date.now()): boolean {
  return Date.parse(message.unlockAt) <= at;
}

export async function lockNewMessage(recipient: string, body: string): Promise<Message> {
  const db = await openJournal();
  const now = new Date();
  const message: Message = {
    id: newRecordId(),
    recipient: trimWhiteSpace(recipient),
    body: trimWhiteSpace(body),
    unlockAt: new Date(now.getTime() + messageLockMs).toISOString(),
    createdAt: now.toISOString(),
  };
  await db.execute(catalogue.lockMessage, [
    message.id,
    message.recipient,
    message.body,
    message.unlockAt,
    message.createdAt,
  ]);
  return message;
}

/** Every message not deleted, locked or not, sent or not, the earliest unlock first. */
export async function listMessages(): Promise<Message[]> {
  const db = await openJournal();
  const rows = await db.select(catalogue.messages);
  return rows.map(messageFromRow);
}

/** Locks again for 24 hours from now and forgets the announcement, so it is announced again. */
export async function postponeByDay(id: string): Promise<void> {
  const db = await openJournal();
  const now = new Date();
  await db.execute(catalogue.postponeMessage, [
    new Date(now.getTime() + messageLockMs).toISOString(),
    now.toISOString(),
    id,
  ]);
}

/** The first marking is kept. */
export async function markSent(id: string): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.markMessageSent, [nowTimestamp(), id]);
}

export async function removeMessage(id: string): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.deleteMessage, [nowTimestamp(), id]);
}

/**
 * Counts the messages due for announcement and marks them announced. Both
 * statements use one instant, so the rows marked are the rows counted.
 */
export async function takeDueMessages(): Promise<number> {
  const db = await openJournal();
  const now = nowTimestamp();
  const due = await db.select(catalogue.dueMessages, [now]);
  if (due.length > 0) await db.execute(catalogue.markNotified, [now]);
  return due.length;
}
