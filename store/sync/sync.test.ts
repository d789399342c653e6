import { afterEach, describe, expect, it, vi } from "vitest";
import type { RemoteCall, RemoteResult } from "../backendLink";
import { catalogue } from "../catalogue";
import { useDeviceForTests } from "../device/device";
import { fixJournalOwner, journalSync, openJournal, useLocalJournalForTests } from "../journal";
import type { JournalDb } from "../journalDb";
import { fakeDevice } from "../testing/fakeDevice";
import { openSqliteJournal, type SqliteJournal } from "../testing/sqliteJournal";
import { startSync, type SyncStatus, syncStatusText } from "./index";
import { fakeServer, fakeSyncBackend } from "./testing/fakeServer";
import { describeSyncScenarios } from "./testing/scenarios";

describeSyncScenarios("in-memory server", () => fakeSyncBackend());

const user = "0b6f3b53-3c4e-4f55-9a57-3d8f8a4a3c11";
const opened: { close(): void }[] = [];
afterEach(() => {
  for (const item of opened.splice(0)) item.close();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function replica(): SqliteJournal {
  const journal = openSqliteJournal();
  opened.push(journal);
  return journal;
}

function engine(db: JournalDb, call: RemoteCall | null, options: Parameters<typeof startSync>[2] = {}) {
  const started = startSync(db, user, {
    backend: () => (call ? Promise.resolve(call) : null),
    events: null,
    ...options,
  });
  opened.push({ close: () => started.sync.stop() });
  return started;
}

const insertEntry = (db: JournalDb, day: string, note: string) =>
  db.execute(catalogue.insertEntry, [3, 3, null, 0, 0, 0, note, `${day}T10:00:00.000Z`, "[]", `id-${day}`, day]);

describe("status text", () => {
  it.each<[string, SyncStatus, string]>([
    [
      "synced on a summer afternoon",
      { kind: "synced", at: new Date("2025-07-01T10:03:00Z"), pending: 0 },
      "Zsynchronizowano o 12:03",
    ],
    [
      "synced on a winter morning",
      { kind: "synced", at: new Date("2025-01-15T06:05:00Z"), pending: 0 },
      "Zsynchronizowano o 07:05",
    ],
    [
      "synced just after the spring clock change",
      { kind: "synced", at: new Date("2025-03-30T01:00:00Z"), pending: 0 },
      "Zsynchronizowano o 03:00",
    ],
    ["offline with changes waiting", { kind: "offline", pending: 3 }, "Bez połączenia — zmiany wyślemy później (3)"],
    ["offline with nothing waiting", { kind: "offline", pending: 0 }, "Bez połączenia — zmiany wyślemy później"],
    [
      "refused",
      { kind: "failed", message: "serwer nie przyjął tych danych.", pending: 1 },
      "Nie udało się wysłać zmian: serwer nie przyjął tych danych.",
    ],
    ["starting", { kind: "starting", pending: 0 }, "Synchronizowanie…"],
  ])("%s", (_, status, text) => {
    expect(syncStatusText(status)).toBe(text);
  });
});

describe("how a round ends", () => {
  const answer =
    (result: RemoteResult): RemoteCall =>
    async () =>
      result;
  it.each<[string, RemoteCall | null, Partial<SyncStatus>]>([
    ["no backend to reach", null, { kind: "offline" }],
    ["the call throws", async () => Promise.reject(new TypeError("Failed to fetch")), { kind: "offline" }],
    [
      "an answer with status 0",
      answer({ data: null, error: { message: "FetchError" }, status: 0 }),
      { kind: "offline" },
    ],
    [
      "another user's journal",
      answer({ data: null, error: { code: "42501", message: "not the signed-in user" }, status: 403 }),
      { kind: "failed", message: "to konto nie ma dostępu do tego dziennika." },
    ],
    [
      "malformed changes",
      answer({ data: null, error: { code: "22023", message: "wrong changes: row" }, status: 400 }),
      { kind: "failed", message: "serwer nie przyjął tych danych." },
    ],
    [
      "an expired session",
      answer({ data: null, error: { code: "PGRST301", message: "JWT expired" }, status: 401 }),
      { kind: "failed", message: "sesja wygasła, zaloguj się ponownie." },
    ],
    [
      "an answer of the wrong shape",
      answer({ data: { applied: "yes" }, error: null, status: 200 }),
      { kind: "failed", message: "serwer przysłał niezrozumiałą odpowiedź." },
    ],
  ])("%s", async (_, call, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const db = replica();
    await insertEntry(db, "2025-03-10", "czeka");
    const { sync } = engine(db, call);
    const status = await sync.syncNow();
    expect(status).toMatchObject({ ...expected, pending: 1 });
    expect(sync.status()).toBe(status);
    // Nothing of a bad answer is taken: the entry still waits.
    expect(db.raw.prepare("SELECT dirty FROM day_entries").get()?.dirty).toBe(1);
    if (status.kind === "failed") expect(status.message).not.toMatch(/[a-z]+ [a-z]+ed\b|JWT|wrong|not the/);
  });

  it("a page of pulled rows that fails halfway leaves the cursor where it was; the next round takes it whole", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const backend = fakeSyncBackend();
    const stamp = "2025-03-10T07:00:00.000Z";
    backend.server.write(user, "day_entries", {
      id: "e1",
      day: "2025-03-10",
      mood: 4,
      anxiety: 2,
      legacy_mood_10: null,
      legacy_anxiety_10: null,
      sleep_hours: null,
      rescue_med: 0,
      workout: 0,
      walk: 0,
      note: "wpis",
      created_at: stamp,
      updated_at: stamp,
      deleted_at: null,
      custom_tags: "[]",
    });
    backend.server.write(user, "thoughts", {
      id: "t1",
      body: "myśl",
      visible_from: stamp,
      status: "parked",
      reviewed_at: null,
      created_at: stamp,
      updated_at: stamp,
      deleted_at: null,
    });
    const db = replica();
    let failing = true;
    const flaky: JournalDb = {
      persistent: true,
      select: (sql, params) => db.select(sql, params),
      execute: (sql, params) => {
        if (failing && sql === catalogue.syncPutThoughts) return Promise.reject(new Error("disk I/O error"));
        return db.execute(sql, params);
      },
    };
    const { sync } = engine(flaky, backend.client(user));
    expect(await sync.syncNow()).toMatchObject({
      kind: "failed",
      message: "nie udało się ich zapisać na tym urządzeniu.",
    });
    expect(db.raw.prepare("SELECT value FROM sync_state WHERE key = 'cursor'").get()).toBeUndefined();
    expect(db.raw.prepare("SELECT count(*) AS n FROM thoughts").get()?.n).toBe(0);
    failing = false;
    expect((await sync.syncNow()).kind).toBe("synced");
    expect(db.raw.prepare("SELECT id, dirty FROM day_entries UNION ALL SELECT id, dirty FROM thoughts").all()).toEqual([
      { id: "e1", dirty: 0 },
      { id: "t1", dirty: 0 },
    ]);
    expect(db.raw.prepare("SELECT value FROM sync_state WHERE key = 'cursor'").get()?.value).toBe("2");
    expect(db.raw.prepare("SELECT count(*) AS n FROM sync_others").get()?.n).toBe(0);
  });
});

describe("when rounds run", () => {
  function counted() {
    const server = fakeServer();
    const client = server.client(user);
    let inFlight = 0;
    let most = 0;
    let release: (() => void) | null = null;
    let hold = false;
    const call: RemoteCall = async (fn, args) => {
      inFlight++;
      most = Math.max(most, inFlight);
      try {
        if (hold) await new Promise<void>((resolve) => (release = resolve));
        return await client(fn, args);
      } finally {
        inFlight--;
      }
    };
    return {
      server,
      call,
      pushes: () => server.calls.filter((c) => c.fn === "journal_push").length,
      rounds: () => server.calls.filter((c) => c.fn === "journal_pull").length,
      most: () => most,
      inFlight: () => inFlight,
      hold: (on: boolean) => (hold = on),
      release: () => release?.(),
    };
  }

  it("at start, about a second after a write, every minute and when the browser is back online", async () => {
    vi.useFakeTimers();
    const net = counted();
    const db = replica();
    const events = new EventTarget();
    const { db: page } = engine(db, net.call, { events });
    await vi.advanceTimersByTimeAsync(10);
    expect(net.rounds()).toBe(1);

    await insertEntry(page, "2025-03-10", "nowy");
    await vi.advanceTimersByTimeAsync(900);
    expect(net.pushes()).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(net.pushes()).toBe(1);
    expect(net.rounds()).toBe(2);

    events.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(10);
    expect(net.rounds()).toBe(3);

    await vi.advanceTimersByTimeAsync(60_000);
    expect(net.rounds()).toBe(4);
    // A statement that changes nothing schedules nothing.
    await page.execute(catalogue.removeActivityTag, ["nie ma"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(net.rounds()).toBe(4);
  });

  it("one round at a time: asked for during one, the next follows it and carries what was written meanwhile", async () => {
    const net = counted();
    const db = replica();
    const { db: page, sync } = engine(db, net.call, { writeDelayMs: 3_600_000, intervalMs: 3_600_000 });
    await sync.syncNow();
    net.hold(true);
    await insertEntry(page, "2025-03-10", "pierwszy");
    const first = sync.syncNow();
    await vi.waitFor(() => expect(net.inFlight()).toBe(1));
    expect(sync.status().kind).toBe("syncing");
    await insertEntry(page, "2025-03-11", "drugi");
    const second = sync.syncNow();
    net.hold(false);
    net.release();
    await first;
    expect((await second).kind).toBe("synced");
    expect(net.most()).toBe(1);
    expect(net.server.rows(user, "day_entries").size).toBe(2);
    expect(await sync.pendingChanges()).toBe(0);
  });

  it("stopped, it runs no more rounds", async () => {
    vi.useFakeTimers();
    const net = counted();
    const { db: page, sync } = engine(replica(), net.call);
    await vi.advanceTimersByTimeAsync(10);
    sync.stop();
    await insertEntry(page, "2025-03-10", "po");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(net.rounds()).toBe(1);
  });
});

describe("the page's journal when signed in", () => {
  afterEach(() => {
    useLocalJournalForTests(null);
    useDeviceForTests(null);
  });

  it("opens the account's replica at once, without waiting for the server, and exchanges it", async () => {
    const db = replica();
    const opens: string[] = [];
    useDeviceForTests(
      fakeDevice({
        openAccountJournal: async (owner) => {
          opens.push(owner);
          return db;
        },
      }),
    );
    useLocalJournalForTests(null);
    fixJournalOwner(user);
    // No backend linked: the server cannot answer, and opening does not wait for it.
    const journal = await openJournal();
    expect(opens).toEqual([user]);
    await insertEntry(journal, "2025-03-10", "offline");
    const sync = journalSync();
    expect(sync).not.toBeNull();
    expect(await sync!.syncNow()).toMatchObject({ kind: "offline", pending: 1 });
  });

  it("has no exchange for the journal kept without an account", async () => {
    useLocalJournalForTests(async () => replica());
    fixJournalOwner(null);
    await openJournal();
    expect(journalSync()).toBeNull();
  });
});

describe("a write of the person while the server's rows are taken in", () => {
  it("is never overwritten: it stays waiting and wins over the server's version it did not see", async () => {
    const backend = fakeSyncBackend();
    const stamp = "2025-03-10T07:00:00.000Z";
    const row = {
      id: "e1",
      day: "2025-03-10",
      mood: 4,
      anxiety: 2,
      legacy_mood_10: null,
      legacy_anxiety_10: null,
      sleep_hours: null,
      rescue_med: 0,
      workout: 0,
      walk: 0,
      note: "pierwsza",
      created_at: stamp,
      updated_at: stamp,
      deleted_at: null,
      custom_tags: "[]",
    };
    backend.server.write(user, "day_entries", row);
    const db = replica();
    let person: (() => Promise<unknown>) | null = null;
    const racing: JournalDb = {
      persistent: true,
      select: (sql, params) => db.select(sql, params),
      async execute(sql, params) {
        if (sql === catalogue.syncPutEntries && person) {
          const write = person;
          person = null;
          await write();
        }
        return db.execute(sql, params);
      },
    };
    const { sync } = engine(racing, backend.client(user));
    await sync.syncNow();
    backend.server.write(user, "day_entries", { ...row, note: "z telefonu", updated_at: "2025-03-10T09:00:00.000Z" });
    person = () =>
      db.execute(catalogue.updateEntry, [4, 2, null, 0, 0, 0, "moja", "2025-03-10T10:00:00.000Z", "[]", "e1"]);
    await sync.syncNow();
    expect(db.raw.prepare("SELECT note, dirty FROM day_entries").get()).toEqual({ note: "moja", dirty: 1 });

    expect((await sync.syncNow()).pending).toBe(0);
    expect(backend.server.rows(user, "day_entries").get("e1")?.note).toBe("moja");
    expect(db.raw.prepare("SELECT json_extract(body, '$.note') AS note FROM sync_others").all()).toEqual([
      { note: "z telefonu" },
    ]);
  });
});

describe("screens hear of rows from the server", () => {
  it("after a round that took rows or tags in, and not after one that only sent or found nothing", async () => {
    const server = fakeServer();
    const call = server.client(user);
    const a = engine(replica(), call);
    const heard = vi.fn();
    const b = engine(replica(), call, { onChanged: heard });
    await a.sync.syncNow();
    await b.sync.syncNow();
    expect(heard).not.toHaveBeenCalled();

    await insertEntry(b.db, "2025-03-10", "z tego urządzenia");
    expect((await b.sync.syncNow()).kind).toBe("synced");
    expect(heard).not.toHaveBeenCalled();

    await insertEntry(a.db, "2025-03-11", "z innego urządzenia");
    await a.sync.syncNow();
    await b.sync.syncNow();
    expect(heard).toHaveBeenCalledTimes(1);

    await a.db.execute(catalogue.addActivityTag, ["joga", "Joga"]);
    await a.sync.syncNow();
    await b.sync.syncNow();
    expect(heard).toHaveBeenCalledTimes(2);
    await b.sync.syncNow();
    expect(heard).toHaveBeenCalledTimes(2);
  });
});
