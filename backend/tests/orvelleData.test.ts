// @vitest-environment happy-dom
// The page's orvelle data access and state against the stand-in backend, with records
// written by the independent writer the way the add-on writes them.
import "fake-indexeddb/auto";
import { createCipheriv, randomBytes } from "node:crypto";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useBackendForTests } from "../../account/session/backendClient";
import {
  ADD_FAILED,
  ADD_UNREADABLE,
  addBlockedDomain,
  BAD_BLOCKED_LIST,
  BAD_ENTRY,
  deleteUnlockEntry,
  DOMAIN_TOO_LONG,
  DOMAIN_WITH_SPACES,
  EMPTY_DOMAIN,
  loadOrvelleSnapshot,
  OrvelleWriteError,
  readOrvelleSettings,
  readUnlockHistory,
} from "../../account/orvelle/orvelleAccess";
import {
  createOrvelleStore,
  LOAD_FAILED,
  type OrvelleData,
  type OrvelleStore,
  WRONG_PASSWORD,
} from "../../account/orvelle/orvelleData";
import { importOrvelleKey } from "../../account/keys/orvelleFormat";
import { forgetMemoryForTests, forgetOtherWrappingKeys, recallWrappingKey } from "../../account/keys/orvelleKeys";
import { currentSession, forgetRestoreForTests, signInOrSignUp } from "../../account/session/session";
import {
  fingerprintOf,
  keyText,
  legacyHistoryRow,
  newKey,
  passwordEnvelope,
  sealedHistoryRow,
  sealSettings,
  writeJson,
} from "../../account/keys/testing/orvelleWriter.mjs";
import { startBackend, type Standin } from "./harness";

const PASSWORD = "Hasło orvelle 1";

let backend: Standin;
let owner: string;
const rawKey = newKey();
let key: CryptoKey;
let envelope: string;

/** Requests the page sent, as "METHOD table?query". */
let sent: string[] = [];
/** Runs before a request is passed on; may answer it instead. */
let intercept: ((method: string, url: URL) => Promise<Response | void>) | null = null;

const pageFetch: typeof fetch = async (input, init) => {
  const request = input instanceof Request ? input : new Request(String(input), init);
  const url = new URL(request.url);
  if (url.pathname.startsWith("/rest/")) {
    sent.push(`${request.method} ${url.pathname.replace("/rest/v1/", "")}${url.search}`);
    const answer = await intercept?.(request.method, url);
    if (answer) return answer;
  }
  return fetch(input, init);
};

/** Rows written as another device would, straight into the database; missing columns take their defaults. */
async function insert(table: string, rows: Record<string, unknown>[]): Promise<void> {
  const columns = [...new Set(rows.flatMap((row) => Object.keys(row)))].map((c) => `"${c}"`).join(", ");
  await backend.query(
    `insert into public.${table} (${columns}) select ${columns} from json_populate_recordset(null::public.${table}, $1::json)`,
    [JSON.stringify(rows)],
  );
}

async function wipe(): Promise<void> {
  for (const table of ["unlock_history", "user_settings", "sync_key_fingerprints"]) {
    await backend.query(`delete from public.${table}`);
  }
}

const historyIds = async () =>
  (
    await backend.query<{ id: string }>("select id from public.unlock_history where user_id = $1 order by id", [owner])
  ).map((row) => row.id);

const entry = (id: string, timestamp: number, changes: Record<string, unknown> = {}) => ({
  id,
  timestamp,
  url: `https://site.example/${id}`,
  rule: "site.example",
  category: "BOREDOM",
  reason: `powód ${id}`,
  durationMinutes: 5,
  kind: "SITE_UNLOCK",
  ...changes,
});

const sealedEntry = (id: string, timestamp: number, changes: Record<string, unknown> = {}) =>
  sealedHistoryRow(rawKey, owner, id, entry(id, timestamp, changes));

beforeAll(async () => {
  backend = await startBackend();
  useBackendForTests({ url: backend.url, key: backend.publishableKey, fetch: pageFetch });
  const session = await signInOrSignUp(`orvelle.${Date.now()}@example.pl`, PASSWORD, true);
  owner = session!.user.id;
  key = await importOrvelleKey(keyText(rawKey));
  envelope = passwordEnvelope(rawKey, owner, PASSWORD);
});

afterAll(async () => {
  await backend?.stop();
});

beforeEach(async () => {
  await wipe();
  sent = [];
  intercept = null;
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("history", () => {
  it.each([
    [200, 2],
    [201, 3],
  ])("%i rows take %i reads: full pages, then an empty one", async (count, reads) => {
    const rows = Array.from({ length: count }, (_, i) => sealedEntry(`e${String(i).padStart(4, "0")}`, 1_000_000 + i));
    await insert("unlock_history", rows);
    const { entries, skipped } = await readUnlockHistory(owner, key);
    expect(entries).toHaveLength(count);
    expect(skipped).toBe(0);
    expect(entries[0].id).toBe(rows.at(-1)!.id);
    const pages = sent.filter((line) => line.startsWith("GET unlock_history"));
    expect(pages).toHaveLength(reads);
    expect(pages[0]).not.toContain("id=gt.");
    expect(pages[1]).toContain("id=gt.e0199");
    expect(pages.every((line) => line.includes("limit=200") && line.includes("order=id.asc"))).toBe(true);
  });

  it("applies tombstones wherever they lie, maps older plaintext rows and unknown categories", async () => {
    await insert("unlock_history", [
      legacyHistoryRow(owner, {
        id: "a-legacy",
        timestamp: 5000,
        url: "https://old.example/",
        rule: "old.example",
        category: "NEED",
        reason: "stary",
        durationMinutes: 10,
        kind: "SITE_UNLOCK",
      }),
      legacyHistoryRow(owner, { id: "b-legacy", timestamp: 4000, category: "" }),
      sealedHistoryRow(rawKey, owner, "0-delete-early", { id: "0-delete-early", entryIds: ["c"] }),
      sealedEntry("c", 6000),
      sealedEntry("d", 7000, { category: "CURIOSITY" }),
      sealedEntry("e", 7000, { category: "RUMINATION" }),
      sealedEntry("f", Number.NaN),
      sealedHistoryRow(rawKey, owner, "delete-x", { id: "delete-x", entryIds: ["e", "nie-ma"] }),
    ]);
    const { entries } = await readUnlockHistory(owner, key);
    expect(entries.map((e) => [e.id, e.category])).toEqual([
      ["d", "OTHER"],
      ["a-legacy", "NEED"],
      ["b-legacy", "OTHER"],
    ]);
    expect(entries[1]).toEqual({
      id: "a-legacy",
      timestamp: 5000,
      url: "https://old.example/",
      rule: "old.example",
      category: "NEED",
      reason: "stary",
      durationMinutes: 10,
      kind: "SITE_UNLOCK",
    });
  });

  it("equal timestamps stay in id order, newest first otherwise", async () => {
    await insert("unlock_history", [sealedEntry("b", 10), sealedEntry("a", 10), sealedEntry("c", 20)]);
    expect((await readUnlockHistory(owner, key)).entries.map((e) => e.id)).toEqual(["c", "a", "b"]);
  });

  it("a tombstone's cut-off hides every entry at or before it, also those after it in id order", async () => {
    await insert("unlock_history", [
      sealedEntry("a", 100),
      sealedHistoryRow(rawKey, owner, "m-delete", { id: "m-delete", entryIds: [], through: 200 }),
      sealedEntry("z1", 200),
      sealedEntry("z2", 150),
      sealedEntry("z3", 201),
    ]);
    expect((await readUnlockHistory(owner, key)).entries.map((e) => e.id)).toEqual(["z3"]);
  });

  it.each([
    ["the larger first in id order", 300, 200],
    ["the larger last in id order", 200, 300],
  ])("of two tombstones' cut-offs the larger hides, %s", async (_case, first, second) => {
    await insert("unlock_history", [
      sealedHistoryRow(rawKey, owner, "d1-delete", { id: "d1-delete", entryIds: [], through: first }),
      sealedHistoryRow(rawKey, owner, "d2-delete", { id: "d2-delete", entryIds: [], through: second }),
      sealedEntry("e-between", 250),
      sealedEntry("e-after", 301),
    ]);
    expect((await readUnlockHistory(owner, key)).entries.map((e) => e.id)).toEqual(["e-after"]);
  });

  it("an entry row that cannot be opened is skipped and counted", async () => {
    const moved = sealedEntry("moved", 100);
    await insert("unlock_history", [
      sealedEntry("a", 100),
      { ...sealedEntry("b", 200), encrypted_payload: "v1.broken.x" },
      // Sealed for another row id: authentication fails.
      { ...moved, id: "c" },
      { ...sealedEntry("d", 300), encrypted_payload: "v2.AAAAAAAAAAAAAAAA.AAAA" },
    ]);
    const history = await readUnlockHistory(owner, key);
    expect(history.entries.map((e) => e.id)).toEqual(["a"]);
    expect(history.skipped).toBe(3);
    const snapshot = await loadOrvelleSnapshot(owner, key);
    expect(snapshot.skipped).toBe(3);
  });

  it("a tombstone that cannot be opened fails the read: its entries would come back", async () => {
    await insert("unlock_history", [
      sealedEntry("a", 100),
      { ...sealedHistoryRow(rawKey, owner, "delete-1", { id: "delete-1", entryIds: ["a"] }), id: "delete-2" },
    ]);
    await expect(readUnlockHistory(owner, key)).rejects.toThrow();
  });

  it("a value whose id is not its row's is refused", async () => {
    await insert("unlock_history", [sealedHistoryRow(rawKey, owner, "r1", entry("r2", 100))]);
    await expect(readUnlockHistory(owner, key)).rejects.toThrow(BAD_ENTRY);
  });
});

describe("settings", () => {
  const updatedAt = async () =>
    (
      await backend.query<{ t: string | null }>(
        "select updated_at::text as t from public.user_settings where user_id = $1",
        [owner],
      )
    )[0]?.t;
  const stored = async () =>
    (await backend.query<Record<string, unknown>>("select * from public.user_settings where user_id = $1", [owner]))[0];
  const openStored = async () => (await readOrvelleSettings(owner, key))!.settings;

  it("none without a row; the plaintext columns of an older row; a sealed row as written", async () => {
    expect(await readOrvelleSettings(owner, key)).toBeNull();
    await insert("user_settings", [
      { user_id: owner, blocked: ["a.pl"], theme: "DARK", updated_at: "2026-01-01T00:00:00Z" },
    ]);
    const read = await readOrvelleSettings(owner, key);
    expect(read!.settings).toEqual({
      blocked: ["a.pl"],
      unlockMode: "PAUSE_AND_REASON",
      language: "pl",
      theme: "DARK",
      resolution: "SHOW_BLOCKED_INFO_PAGE",
      counterShow: true,
      counterPeriod: "ALL_TIME",
    });
    expect(Date.parse(read!.updatedAt!)).toBe(Date.parse("2026-01-01T00:00:00Z"));
  });

  it.each([
    ["a text", "a.pl"],
    ["a list with a number", ["a.pl", 3]],
    ["missing", undefined],
  ])("blocked as %s is refused", async (_case, blocked) => {
    await insert("user_settings", [
      { user_id: owner, encrypted_payload: sealSettings(rawKey, owner, { blocked, theme: "LIGHT" }) },
    ]);
    await expect(readOrvelleSettings(owner, key)).rejects.toThrow(BAD_BLOCKED_LIST);
  });

  it("settings sealed for another user do not open", async () => {
    await insert("user_settings", [
      {
        user_id: owner,
        encrypted_payload: sealSettings(rawKey, "00000000-0000-4000-8000-000000000000", { blocked: [] }),
      },
    ]);
    await expect(readOrvelleSettings(owner, key)).rejects.toThrow();
  });

  it("adding to no row inserts one with the defaults, sealed, and an empty plaintext list", async () => {
    await addBlockedDomain(owner, key, "example.com");
    expect(await openStored()).toEqual({
      blocked: ["example.com"],
      unlockMode: "PAUSE_AND_REASON",
      language: "pl",
      theme: "LIGHT",
      resolution: "SHOW_BLOCKED_INFO_PAGE",
      counterShow: true,
      counterPeriod: "ALL_TIME",
    });
    expect((await stored()).blocked).toEqual([]);
  });

  it("normalises as the add-on does, adds nothing twice, and keeps the other fields and columns", async () => {
    const settings = {
      blocked: ["stara.pl"],
      unlockMode: "STRICT",
      language: "en",
      theme: "DARK",
      resolution: "CLOSE_TAB",
      counterShow: false,
      counterPeriod: "TODAY",
      extra: { a: [1] },
    };
    await insert("user_settings", [
      {
        user_id: owner,
        encrypted_payload: sealSettings(rawKey, owner, settings),
        blocked: ["stara.pl"],
        theme: "DARK",
        updated_at: "2026-01-01T00:00:00Z",
      },
    ]);
    await addBlockedDomain(owner, key, "  HTTPS://Example.COM///  ");
    await addBlockedDomain(owner, key, "http://news.example.org/sport/");
    expect((await openStored()).blocked).toEqual(["stara.pl", "Example.COM", "news.example.org/sport"]);
    const stamp = await updatedAt();
    sent = [];
    await addBlockedDomain(owner, key, "https://Example.COM/");
    expect(sent.filter((line) => !line.startsWith("GET"))).toEqual([]);
    expect(await updatedAt()).toBe(stamp);
    await addBlockedDomain(owner, key, "example.com");
    expect(await openStored()).toEqual({
      ...settings,
      blocked: ["stara.pl", "Example.COM", "news.example.org/sport", "example.com"],
    });
    const row = await stored();
    expect(row.blocked).toEqual([]);
    expect(row.theme).toBe("DARK");
  });

  it.each([
    ["   ", EMPTY_DOMAIN],
    ["https:///", EMPTY_DOMAIN],
    ["exa mple.com", DOMAIN_WITH_SPACES],
    ["example.com\u0007", DOMAIN_WITH_SPACES],
    ["a.pl/\u00a0x", DOMAIN_WITH_SPACES],
    [`${"a".repeat(250)}.com`, DOMAIN_TOO_LONG],
  ])("%j is refused with no backend call", async (typed, message) => {
    await expect(addBlockedDomain(owner, key, typed)).rejects.toThrow(message);
    expect(sent).toEqual([]);
  });

  it("another device saving in between: the refresh hint, and its save stays", async () => {
    await insert("user_settings", [
      {
        user_id: owner,
        encrypted_payload: sealSettings(rawKey, owner, { blocked: ["a.pl"] }),
        updated_at: "2026-01-01T00:00:00Z",
      },
    ]);
    const theirs = sealSettings(rawKey, owner, { blocked: ["a.pl", "ich.pl"] });
    intercept = async (method) => {
      if (method === "PATCH") {
        await backend.query(
          "update public.user_settings set encrypted_payload = $1, updated_at = now() where user_id = $2",
          [theirs, owner],
        );
      }
    };
    const failure = await addBlockedDomain(owner, key, "moja.pl").catch((e) => e);
    expect(failure).toBeInstanceOf(OrvelleWriteError);
    expect(failure.message).toBe(ADD_FAILED);
    expect(failure.refresh).toBe(true);
    expect((await stored()).encrypted_payload).toBe(theirs);
  });

  it("another device creating the row in between: the same hint, not a lasting error", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const theirs = sealSettings(rawKey, owner, { blocked: ["ich.pl"] });
    intercept = async (method) => {
      if (method === "POST") await insert("user_settings", [{ user_id: owner, encrypted_payload: theirs }]);
    };
    const failure = await addBlockedDomain(owner, key, "moja.pl").catch((e) => e);
    expect(failure).toMatchObject({ message: ADD_FAILED, refresh: true });
    expect((await stored()).encrypted_payload).toBe(theirs);
    intercept = null;
    await addBlockedDomain(owner, key, "moja.pl");
    expect((await openStored()).blocked).toEqual(["ich.pl", "moja.pl"]);
  });

  it("a stamp ahead of this clock is passed, never written back older", async () => {
    await insert("user_settings", [
      {
        user_id: owner,
        encrypted_payload: sealSettings(rawKey, owner, { blocked: [] }),
        updated_at: "2031-05-05T10:00:00.123456Z",
      },
    ]);
    await addBlockedDomain(owner, key, "a.pl");
    expect(await updatedAt()).toBe("2031-05-05 10:00:00.124+00");
  });

  it("a row whose stamp is NULL is matched with is null", async () => {
    await backend.query("alter table public.user_settings alter column updated_at drop not null");
    try {
      await insert("user_settings", [
        { user_id: owner, encrypted_payload: sealSettings(rawKey, owner, { blocked: [] }) },
      ]);
      await backend.query("update public.user_settings set updated_at = null");
      await addBlockedDomain(owner, key, "a.pl");
      expect((await openStored()).blocked).toEqual(["a.pl"]);
      expect(sent.find((line) => line.startsWith("PATCH"))).toContain("updated_at=is.null");
    } finally {
      await backend.query("delete from public.user_settings");
      await backend.query("alter table public.user_settings alter column updated_at set not null");
    }
  });
});

describe("deleting an entry", () => {
  it("leaves a tombstone row and removes the entry's row", async () => {
    await insert("unlock_history", [sealedEntry("a", 100), sealedEntry("b", 200)]);
    await deleteUnlockEntry(owner, key, "a");
    const ids = await historyIds();
    expect(ids).toHaveLength(2);
    expect(ids).toContain("b");
    const tombstone = ids.find((id) => id !== "b")!;
    expect(tombstone).toMatch(/^delete-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((await readUnlockHistory(owner, key)).entries.map((e) => e.id)).toEqual(["b"]);
  });

  it("a refused tombstone deletes nothing and asks for no refresh", async () => {
    await insert("unlock_history", [sealedEntry("a", 100)]);
    intercept = async (method) =>
      method === "POST"
        ? new Response(JSON.stringify({ message: "odmowa", code: "42501" }), { status: 403 })
        : undefined;
    const failure = await deleteUnlockEntry(owner, key, "a").catch((e) => e);
    expect(failure).toMatchObject({ message: "odmowa", refresh: false });
    expect(await historyIds()).toEqual(["a"]);
  });

  it("a refused row deletion after the tombstone asks for a refresh, and the entry is hidden", async () => {
    await insert("unlock_history", [sealedEntry("a", 100)]);
    intercept = async (method) =>
      method === "DELETE" ? new Response(JSON.stringify({ message: "brak sieci" }), { status: 503 }) : undefined;
    const failure = await deleteUnlockEntry(owner, key, "a").catch((e) => e);
    expect(failure).toMatchObject({ message: "brak sieci", refresh: true });
    intercept = null;
    expect(await historyIds()).toContain("a");
    expect((await readUnlockHistory(owner, key)).entries).toEqual([]);
  });
});

describe("the orvelle state", () => {
  let store: OrvelleStore | null = null;

  function open(): OrvelleStore {
    store = createOrvelleStore(owner);
    store.start();
    return store;
  }

  async function settled(s: OrvelleStore, check: (d: OrvelleData) => void): Promise<OrvelleData> {
    await vi.waitFor(
      () => {
        expect(s.get().loading).toBe(false);
        check(s.get());
      },
      { timeout: 10_000 },
    );
    return s.get();
  }

  afterEach(() => {
    store?.dispose();
    store = null;
  });

  const keyRecord = (passwordEnvelope: string) => ({
    user_id: owner,
    fingerprint: fingerprintOf(rawKey),
    password_envelope: passwordEnvelope,
  });

  it("inactive without a key record, legacy with an empty envelope, ready with the key of the sign-in", async () => {
    const s = open();
    expect(s.get().loading).toBe(true);
    await settled(s, (d) => expect(d.access).toBe("inactive"));

    await insert("sync_key_fingerprints", [keyRecord("")]);
    window.dispatchEvent(new Event("focus"));
    await settled(s, (d) => expect(d.access).toBe("legacy"));

    await backend.query("update public.sync_key_fingerprints set password_envelope = $1", [envelope]);
    await insert("unlock_history", [sealedEntry("a", 100), sealedEntry("b", 200, { category: "NEED" })]);
    await insert("user_settings", [
      { user_id: owner, encrypted_payload: sealSettings(rawKey, owner, { blocked: ["x.pl"] }) },
    ]);
    document.dispatchEvent(new Event("visibilitychange"));
    const ready = await settled(s, (d) => expect(d.access).toBe("ready"));
    expect(ready.snapshot!.history.map((e) => e.id)).toEqual(["b", "a"]);
    expect(ready.snapshot!.settings!.blocked).toEqual(["x.pl"]);
    expect(ready.error).toBe("");

    // Back to legacy: the snapshot shown before goes.
    await backend.query("update public.sync_key_fingerprints set password_envelope = ''");
    s.get().refresh();
    const legacy = await settled(s, (d) => expect(d.access).toBe("legacy"));
    expect(legacy.snapshot).toBeNull();
    expect(legacy.key).toBeNull();
  });

  it("a failed load keeps what was shown, says so, and clears loading", async () => {
    await insert("sync_key_fingerprints", [keyRecord(envelope)]);
    await insert("unlock_history", [sealedEntry("a", 100)]);
    const s = open();
    const ready = await settled(s, (d) => expect(d.access).toBe("ready"));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await insert("unlock_history", [{ ...sealedEntry("delete-9", 1), encrypted_payload: "v1.AAAAAAAAAAAAAAAA.AAAA" }]);
    s.get().refresh();
    const failed = await settled(s, (d) => expect(d.error).toBe(LOAD_FAILED));
    expect(failed.snapshot).toBe(ready.snapshot);
    expect(failed.access).toBe("ready");
  });

  /** Sealed properly around a text that is not JSON. */
  const sealedText = (text: string) => {
    const iv = randomBytes(12);
    const cipher = createCipheriv("aes-256-gcm", rawKey, iv);
    cipher.setAAD(Buffer.from(writeJson([owner, "settings"]), "utf8"));
    const body = Buffer.concat([cipher.update(text, "utf8"), cipher.final(), cipher.getAuthTag()]);
    return `v1.${iv.toString("base64url")}.${body.toString("base64url")}`;
  };
  const goodSettings = () => sealSettings(rawKey, owner, { blocked: ["a.pl"], theme: "DARK" });

  it.each([
    { name: "sealed with another key", payload: () => sealSettings(newKey(), owner, { blocked: ["a.pl"] }) },
    { name: "cut short", payload: () => goodSettings().slice(0, -12) },
    { name: "with no JSON inside", payload: () => sealedText('{"blocked":["a.pl"') },
    { name: "of another version", payload: () => goodSettings().replace(/^v1\./, "v2.") },
    { name: "with no list of sites", payload: () => sealSettings(rawKey, owner, { blocked: "a.pl" }) },
    { name: "holding a list, not settings", payload: () => sealSettings(rawKey, owner, ["a.pl"]) },
  ])("settings $name: the history still shows, adding is refused, the row stays as it was", async ({ payload }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await insert("sync_key_fingerprints", [keyRecord(envelope)]);
    await insert("unlock_history", [sealedEntry("a", 100), sealedEntry("b", 200, { category: "NEED" })]);
    // The older plaintext list beside the payload is no stand-in for it.
    await insert("user_settings", [
      { user_id: owner, encrypted_payload: payload(), blocked: ["stara.pl"], updated_at: "2026-01-01T00:00:00Z" },
    ]);
    const row = () => backend.query("select * from public.user_settings where user_id = $1", [owner]);
    const before = await row();

    const ready = await settled(open(), (d) => expect(d.access).toBe("ready"));
    expect(ready.error).toBe("");
    expect(ready.snapshot).toMatchObject({ settings: null, settingsUnreadable: true });
    expect(ready.snapshot!.history.map((e) => [e.id, e.category])).toEqual([
      ["b", "NEED"],
      ["a", "BOREDOM"],
    ]);
    expect(warn).toHaveBeenCalled();

    sent = [];
    const failure = await addBlockedDomain(owner, ready.key!, "nowa.pl").catch((e) => e);
    expect(failure).toBeInstanceOf(OrvelleWriteError);
    expect(failure).toMatchObject({ message: ADD_UNREADABLE, refresh: true });
    expect(sent.filter((line) => !line.startsWith("GET"))).toEqual([]);
    expect(await row()).toEqual(before);
  });

  it("readable settings are not flagged; a failed settings read still fails the load", async () => {
    await insert("sync_key_fingerprints", [keyRecord(envelope)]);
    await insert("user_settings", [{ user_id: owner, encrypted_payload: goodSettings() }]);
    const s = open();
    const ready = await settled(s, (d) => expect(d.access).toBe("ready"));
    expect(ready.snapshot).toMatchObject({ settings: { blocked: ["a.pl"], theme: "DARK" }, settingsUnreadable: false });

    vi.spyOn(console, "warn").mockImplementation(() => {});
    intercept = async (method, url) =>
      method === "GET" && url.pathname.endsWith("/user_settings")
        ? new Response(JSON.stringify({ message: "awaria" }), { status: 500 })
        : undefined;
    s.get().refresh();
    const failed = await settled(s, (d) => expect(d.error).toBe(LOAD_FAILED));
    expect(failed.snapshot).toBe(ready.snapshot);
  });

  it("focus during a load cancels it; its failure is never shown", async () => {
    await insert("sync_key_fingerprints", [keyRecord(envelope)]);
    await insert("unlock_history", [sealedEntry("a", 100)]);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let first = true;
    intercept = async (method, url) => {
      if (method === "GET" && url.pathname.endsWith("/unlock_history") && first) {
        first = false;
        await held;
        return new Response(JSON.stringify({ message: "stara odpowiedź" }), { status: 500 });
      }
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = open();
    await vi.waitFor(() => expect(first).toBe(false));
    window.dispatchEvent(new Event("focus"));
    const ready = await settled(s, (d) => expect(d.access).toBe("ready"));
    release();
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(s.get()).toBe(ready);
    expect(ready.error).toBe("");
    expect(warn).not.toHaveBeenCalled();
  });

  it("a wrong password leaves access at password and remembers nothing; the right one reaches ready", async () => {
    await insert("sync_key_fingerprints", [keyRecord(envelope)]);
    forgetMemoryForTests();
    await forgetOtherWrappingKeys(null);
    const s = open();
    await settled(s, (d) => expect(d.access).toBe("password"));
    await expect(s.get().confirmPassword(`${PASSWORD} `)).rejects.toThrow(WRONG_PASSWORD);
    expect(s.get().access).toBe("password");
    const session = (await currentSession())!;
    expect(await recallWrappingKey(session)).toBeNull();

    await s.get().confirmPassword(PASSWORD);
    await settled(s, (d) => expect(d.access).toBe("ready"));
    // A reload within the session finds the key on the device.
    forgetMemoryForTests();
    expect(await recallWrappingKey(session)).not.toBeNull();
  });

  it("a load for an owner who is no longer signed in stops, with loading cleared", async () => {
    const stranger = "00000000-0000-4000-8000-0000000000ff";
    intercept = async (method, url) => {
      if (method === "GET" && url.pathname.endsWith("/sync_key_fingerprints")) {
        const row = { fingerprint: fingerprintOf(rawKey), password_envelope: envelope };
        return new Response(JSON.stringify([row]), { status: 200, headers: { "content-type": "application/json" } });
      }
    };
    store = createOrvelleStore(stranger);
    store.start();
    const stopped = await settled(store, () => {});
    expect(stopped).toMatchObject({ access: "checking", error: "", key: null, snapshot: null });
    await expect(stopped.confirmPassword(PASSWORD)).rejects.toThrow("Zaloguj się ponownie.");
  });

  it("without an owner nothing loads and the password is refused", async () => {
    const s = createOrvelleStore(null);
    s.start();
    expect(s.get()).toMatchObject({ access: "checking", loading: false, owner: null });
    await expect(s.get().confirmPassword(PASSWORD)).rejects.toThrow("Zaloguj się ponownie.");
    expect(sent).toEqual([]);
    s.dispose();
  });

  it("a sign-out forgets the session's key, in memory and on the device", async () => {
    const session = (await currentSession())!;
    expect(await recallWrappingKey(session)).not.toBeNull();
    const { backendClient } = await import("../../account/session/backendClient");
    await (await backendClient()!).auth.signOut({ scope: "local" });
    await vi.waitFor(async () => expect(await recallWrappingKey(session)).toBeNull());
    forgetMemoryForTests();
    expect(await recallWrappingKey(session)).toBeNull();
    forgetRestoreForTests();
  });
});
