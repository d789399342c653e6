// Parked thoughts: put down now, back for review at 06:00 the next morning.
import { catalogue } from "../store/catalogue";
import { openJournal } from "../store/journal";
import type { Row } from "../store/journalDb";
import { newRecordId, nowTimestamp } from "../store/records";
import { trimWhiteSpace } from "../store/text";

export type ThoughtStatus = "parked" | "important" | "let_go" | "therapy" | "discussed";

export interface Thought {
  id: string;
  body: string;
  visibleFrom: string;
  status: ThoughtStatus;
  createdAt: string;
}

/** The hour at which the day turns for thoughts, and at which they come back. */
export const thoughtReviewHour = 6;

const hourMs = 3_600_000;

/**
 * 06:00 local time of the next day, where the day turns at 06:00: parked before
 * 06:00, a thought comes back the same morning. The shift back is elapsed time;
 * the step forward goes through the calendar so a clock change cannot move 06:00.
 */
export function thoughtVisibleFrom(parkedAt: Date): Date {
  const result = new Date(parkedAt.getTime() - thoughtReviewHour * hourMs);
  result.setHours(thoughtReviewHour, 0, 0, 0);
  result.setDate(result.getDate() + 1);
  return result;
}

function thoughtFromRow(row: Row): Thought {
  return {
    id: row.id as string,
    body: row.body as string,
    visibleFrom: row.visible_from as string,
    status: row.status as ThoughtStatus,
    createdAt: row.created_at as string,
  };
}

/** Stores a thought that returns at `visibleFrom`, or by the 06:00 rule when none is given. */
export async function parkNewThought(body: string, visibleFrom?: Date): Promise<Thought> {
  const db = await openJournal();
  const now = new Date();
  const thought: Thought = {
    id: newRecordId(),
    body: trimWhiteSpace(body),
    visibleFrom: (visibleFrom ?? thoughtVisibleFrom(now)).toISOString(),
    status: "parked",
    createdAt: now.toISOString(),
  };
  await db.execute(catalogue.parkThought, [thought.id, thought.body, thought.visibleFrom, thought.createdAt]);
  return thought;
}

/** Parked thoughts due at `at` (from their `visibleFrom` on), the oldest first. */
export async function listReviewThoughts(at: Date = new Date()): Promise<Thought[]> {
  const db = await openJournal();
  const rows = await db.select(catalogue.reviewThoughts, [at.toISOString()]);
  return rows.map(thoughtFromRow);
}

/**
 * Puts a thought straight on the therapy list. An id that exists already stores
 * nothing, so one message passed with its own id lands there at most once.
 */
export async function addToTherapy(body: string, id: string = newRecordId()): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.addTherapyThought, [id, trimWhiteSpace(body), nowTimestamp()]);
}

export async function listTherapyThoughts(): Promise<Thought[]> {
  const db = await openJournal();
  const rows = await db.select(catalogue.therapyThoughts);
  return rows.map(thoughtFromRow);
}

/** Any status from any status; the screens offer only the meaningful steps. */
export async function setThoughtStatus(id: string, status: ThoughtStatus): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.reviewThought, [status, nowTimestamp(), id]);
}
