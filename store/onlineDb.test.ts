// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { linkBackend } from "./backendLink";
import { catalogue, type CatalogueKey } from "./catalogue";
import { JournalConflict } from "./journalDb";
import {
  ALREADY_STORED,
  catalogueKeyOf,
  createOnlineDb,
  NO_CONNECTION,
  openOnlineDb,
  UNKNOWN_OPERATION,
  type RemoteCall,
  type RemoteResult,
} from "./onlineDb";

const owner = "3f1c2a4e-0000-4000-8000-00000000aaaa";

function recorder(answer: RemoteResult = { data: [], error: null, status: 200 }) {
  const calls: [string, Record<string, unknown>][] = [];
  const call: RemoteCall = async (fn, args) => {
    calls.push([fn, args]);
    return answer;
  };
  return { calls, call };
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("createOnlineDb", () => {
  const all = Object.keys(catalogue) as CatalogueKey[];
  const keys = all.filter((key) => !key.startsWith("sync"));

  it("knows every catalogue text by its key, but the exchange's, which run only on a replica", () => {
    expect(keys).toHaveLength(26);
    for (const key of keys) expect(catalogueKeyOf(catalogue[key])).toBe(key);
    for (const key of all.filter((key) => key.startsWith("sync")))
      expect(catalogueKeyOf(catalogue[key])).toBeUndefined();
  });

  it.each(keys.filter((key) => key !== "dashboardCounts" && key !== "importEntries"))(
    "%s goes to journal_request by its key with the parameters unchanged",
    async (key) => {
      const reads = recorder();
      const writes = recorder({ data: { rowsAffected: 1 }, error: null });
      const params = ["2025-03-04", 3, null, "tekst z 'cudzysłowem'"];
      await createOnlineDb(owner, reads.call).select(catalogue[key], params);
      await createOnlineDb(owner, writes.call).execute(catalogue[key]);
      expect([...reads.calls, ...writes.calls]).toEqual([
        ["journal_request", { owner, operation: key, args: params }],
        ["journal_request", { owner, operation: key, args: [] }],
      ]);
    },
  );

  it("importEntries sends the owner, the entries and the moment to journal_import_entries", async () => {
    const { calls, call } = recorder({ data: { rowsAffected: 1 }, error: null });
    const db = createOnlineDb(owner, call);
    const entries = JSON.stringify([[3, 3, null, 0, 0, 0, "", "[]", "id-1", "2025-03-04"]]);
    await db.execute(catalogue.importEntries, [entries, "2025-03-10T10:00:00.000Z"]);
    expect(calls).toEqual([["journal_import_entries", { owner, entries, at: "2025-03-10T10:00:00.000Z" }]]);
  });

  it("dashboardCounts sends only the owner and the moment to journal_dashboard_counts", async () => {
    const row = { notes: 2, ready: 1, next_unlock: "2025-03-05T10:00:00.000Z" };
    const { calls, call } = recorder({ data: [row], error: null });
    const db = createOnlineDb(owner, call);
    expect(await db.select(catalogue.dashboardCounts, ["2025-03-04T10:00:00.000Z"])).toEqual([row]);
    expect(calls).toEqual([["journal_dashboard_counts", { owner, as_of: "2025-03-04T10:00:00.000Z" }]]);
  });

  it("a select answers the rows as the function returns them; an execute the rows it changed", async () => {
    const rows = [{ name: "Joga" }, { name: "Basen" }];
    const db = createOnlineDb(owner, recorder({ data: rows, error: null }).call);
    expect(db.persistent).toBe(true);
    expect("notice" in db).toBe(false);
    expect(db.importsWhole).toBe(true);
    expect(await db.select(catalogue.activityTags)).toEqual(rows);
    const empty = createOnlineDb(owner, recorder({ data: null, error: null }).call);
    expect(await empty.select(catalogue.messages)).toEqual([]);
    for (const count of [0, 1, 3650]) {
      const written = createOnlineDb(owner, recorder({ data: { rowsAffected: count }, error: null }).call);
      expect(await written.execute(catalogue.setSetting, ["reminder", "20:00"])).toBe(count);
    }
  });

  it.each([
    ["no data", null],
    ["a list of rows", [{ value: "20:00" }]],
    ["no count", {}],
    ["a count that is no whole number", { rowsAffected: "1" }],
    ["a negative count", { rowsAffected: -1 }],
  ])("a write answered with %s is not taken as stored", async (_case, data) => {
    const db = createOnlineDb(owner, recorder({ data, error: null }).call);
    await expect(db.execute(catalogue.setSetting, ["reminder", "20:00"])).rejects.toThrow(NO_CONNECTION);
  });

  it.each([
    ["a blank more", catalogue.setting + " "],
    ["a blank less", catalogue.setting.replace("WHERE key", "WHERE  key").replace("  ", " ").replace(" = ", "= ")],
    ["other letter case", catalogue.setting.toLowerCase()],
    ["a statement of its own", "DELETE FROM day_entries"],
  ])("a text that is not the catalogue's (%s) is refused and nothing is sent", async (_case, sql) => {
    const { calls, call } = recorder();
    const db = createOnlineDb(owner, call);
    await expect(db.select(sql, ["x"])).rejects.toThrow(UNKNOWN_OPERATION);
    await expect(db.execute(sql, ["x"])).rejects.toThrow(UNKNOWN_OPERATION);
    expect(calls).toEqual([]);
  });

  it.each([
    [
      "an error answer",
      { data: null, error: { message: "permission denied for function journal_request", code: "42501" }, status: 403 },
    ],
    ["a refused owner", { data: null, error: { message: "owner mismatch", code: "P0001" }, status: 400 }],
    ["a server failure", { data: null, error: { message: "boom" }, status: 500 }],
    ["no connection", { data: null, error: { message: "TypeError: Failed to fetch", code: "" }, status: 0 }],
  ])("%s becomes the connection message, and the backend's own error goes to the console", async (_case, answer) => {
    const db = createOnlineDb(owner, recorder(answer as RemoteResult).call);
    await expect(db.select(catalogue.messages)).rejects.toThrow(NO_CONNECTION);
    await expect(db.execute(catalogue.markNotified, ["x"])).rejects.toThrow(NO_CONNECTION);
    expect(console.warn).toHaveBeenCalledWith("online journal", answer.error, answer.status);
  });

  it("a call that throws becomes the connection message", async () => {
    const db = createOnlineDb(owner, async () => {
      throw new TypeError("Failed to fetch");
    });
    await expect(db.select(catalogue.entriesAll)).rejects.toThrow(NO_CONNECTION);
  });

  it.each([
    ["the unique-violation code", { code: "23505", message: "duplicate key value violates unique constraint" }, 400],
    ["a conflict status", { message: "conflict" }, 409],
  ])("a refusal by a unique index (%s) says what happened", async (_case, error, status) => {
    const db = createOnlineDb(owner, recorder({ data: null, error, status }).call);
    const failure = await db.execute(catalogue.insertEntry, []).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(JournalConflict);
    expect((failure as Error).message).toBe(ALREADY_STORED);
    expect(console.warn).toHaveBeenCalledWith("online journal", error, status);
  });
});

describe("openOnlineDb", () => {
  it("without a linked backend, fails with the connection message", async () => {
    await expect(openOnlineDb(owner)).rejects.toThrow(NO_CONNECTION);
  });

  it("sends every statement through the caller the account linked in", async () => {
    const reads = recorder({ data: [{ value: "20:00" }], error: null, status: 200 });
    linkBackend(async () => reads.call);
    const db = await openOnlineDb(owner);
    expect(await db.select(catalogue.setting, ["reminder"])).toEqual([{ value: "20:00" }]);
    expect(reads.calls).toEqual([["journal_request", { owner, operation: "setting", args: ["reminder"] }]]);
  });
});
