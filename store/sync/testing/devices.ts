// Devices of one account for exchange tests: each a real SQLite replica with the engine on it,
// its own clock and a network that can be cut. Tests only.
import type { RemoteCall } from "../../backendLink";
import { catalogue } from "../../catalogue";
import type { JournalDb } from "../../journalDb";
import { openSqliteJournal, type SqliteJournal } from "../../testing/sqliteJournal";
import { startSync } from "../engine";
import type { JournalSync } from "../status";

/** What the scenarios need of a backend: the fake one here, or the real one. */
export interface SyncBackend {
  /** A new account's user id. */
  newUser(): Promise<string>;
  /** The account's signed-in client. */
  client(user: string): RemoteCall;
  /** A row written by another client of the account (the phone app). */
  write(user: string, table: "day_entries" | "thoughts" | "messages", row: Record<string, unknown>): Promise<void>;
}

export interface World {
  /** Real time, shared by every device; each device's clock is off from it by its skew. */
  now: Date;
  advance(ms: number): void;
}

export function world(start = "2025-03-10T08:00:00.000Z"): World {
  const state = {
    now: new Date(start),
    advance(ms: number) {
      state.now = new Date(state.now.getTime() + ms);
    },
  };
  return state;
}

export interface TestDevice {
  replica: SqliteJournal;
  /** The replica as the page writes to it. */
  db: JournalDb;
  sync: JournalSync;
  online: boolean;
  /** Called before each call reaches the server; may throw (offline) or write meanwhile. */
  beforeCall: ((fn: string, args: Record<string, unknown>) => Promise<void> | void) | null;
  clock(): Date;
  stamp(): string;
  close(): void;
}

export function openDevice(
  backend: SyncBackend,
  user: string,
  time: World,
  options: { skewMs?: number; pageSize?: number; replica?: SqliteJournal } = {},
): TestDevice {
  const replica = options.replica ?? openSqliteJournal();
  const client = backend.client(user);
  const clock = () => new Date(time.now.getTime() + (options.skewMs ?? 0));
  const device: TestDevice = {
    replica,
    db: replica,
    sync: null as unknown as JournalSync,
    online: true,
    beforeCall: null,
    clock,
    stamp: () => clock().toISOString(),
    close() {
      device.sync.stop();
      replica.close();
    },
  };
  const call: RemoteCall = async (fn, args) => {
    if (!device.online) throw new TypeError("Failed to fetch");
    await device.beforeCall?.(fn, args);
    return client(fn, args);
  };
  // Rounds only when the test asks: no timers, no browser events.
  const started = startSync(replica, user, {
    backend: () => Promise.resolve(call),
    now: clock,
    events: null,
    writeDelayMs: 3_600_000,
    intervalMs: 3_600_000,
    pageSize: options.pageSize,
  });
  device.db = started.db;
  device.sync = started.sync;
  return device;
}

export interface EntryChange {
  mood?: number;
  anxiety?: number;
  note?: string;
  customTags?: string[];
}

/** Saves the day's entry as the entry screen does: updates the live one or inserts a new one. */
export async function saveDay(device: TestDevice, day: string, change: EntryChange): Promise<string> {
  const [existing] = await device.db.select(catalogue.entry, [day]);
  const now = device.stamp();
  const values = [
    change.mood ?? (existing?.mood as number) ?? 3,
    change.anxiety ?? (existing?.anxiety as number) ?? 3,
    null,
    0,
    0,
    0,
    change.note ?? (existing?.note as string) ?? "",
    now,
    JSON.stringify(change.customTags ?? (existing ? JSON.parse(existing.custom_tags as string) : [])),
  ];
  if (existing) {
    await device.db.execute(catalogue.updateEntry, [...values, existing.id as string]);
    return existing.id as string;
  }
  const id = crypto.randomUUID();
  await device.db.execute(catalogue.insertEntry, [...values, id, day]);
  return id;
}

/** The live entries of a device, by day, as a person sees them. */
export function liveEntries(device: TestDevice): Record<string, { id: string; note: string; mood: number }> {
  const rows = device.replica.raw
    .prepare("SELECT id, day, note, mood FROM day_entries WHERE deleted_at IS NULL ORDER BY day")
    .all();
  return Object.fromEntries(
    rows.map((r) => [r.day as string, { id: r.id as string, note: r.note as string, mood: r.mood as number }]),
  );
}

/** The other versions a device keeps, as [table, id, note or body]. */
export function otherVersions(device: TestDevice): [string, string, string][] {
  return device.replica.raw
    .prepare("SELECT tbl, id, body FROM sync_others ORDER BY tbl, id")
    .all()
    .map((r) => {
      const body = JSON.parse(r.body as string) as Record<string, unknown>;
      return [r.tbl as string, r.id as string, String(body.note ?? body.body ?? body.unlock_at)];
    });
}

export function dirtyCount(device: TestDevice): number {
  return Number(
    device.replica.raw
      .prepare(
        "SELECT (SELECT count(*) FROM day_entries WHERE dirty = 1) + (SELECT count(*) FROM thoughts WHERE dirty = 1) + (SELECT count(*) FROM messages WHERE dirty = 1) AS n",
      )
      .get()?.n,
  );
}
