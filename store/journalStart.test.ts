// The local journal's early start inside the host, and its absence in a plain browser.
import { afterEach, describe, expect, it, vi } from "vitest";

type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** A fresh copy of the journal module, in the host when `invoke` is given. */
async function journalModule(invoke?: Invoke) {
  vi.resetModules();
  if (invoke) vi.stubGlobal("stillwrenHost", { invoke });
  const loaded = { host: 0, web: 0 };
  vi.doMock("./webDb", () => {
    loaded.web += 1;
    return { openWebDb: async () => ({ persistent: true, select: async () => [], execute: async () => {} }) };
  });
  const hostDb = await vi.importActual<typeof import("./hostDb")>("./hostDb");
  vi.doMock("./hostDb", () => {
    loaded.host += 1;
    return hostDb;
  });
  return { journal: await import("./journal"), loaded };
}

afterEach(() => {
  vi.doUnmock("./webDb");
  vi.doUnmock("./hostDb");
  vi.unstubAllGlobals();
  vi.resetModules();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("inside the host", () => {
  it("loads the journal before the gate fixes an owner, and the first opening uses that load", async () => {
    const calls: string[] = [];
    const invoke: Invoke = async (command) => {
      calls.push(command);
      return command === "sql.load" ? "sqlite:stillwren.db" : [{ value: "1" }];
    };
    const { journal, loaded } = await journalModule(invoke);
    journal.startLocalJournal();
    journal.startLocalJournal();
    await settle();
    expect(calls).toEqual(["sql.load"]);

    journal.fixJournalOwner(null);
    const db = await journal.openJournal();
    expect(await db.select("SELECT 1")).toEqual([{ value: "1" }]);
    expect(calls).toEqual(["sql.load", "sql.select"]);
    expect(loaded).toEqual({ host: 1, web: 0 });
  });

  it("a failed early load reaches the first opening, and the next opening loads again", async () => {
    let loads = 0;
    const invoke: Invoke = async (command) => {
      if (command !== "sql.load") return [];
      loads += 1;
      if (loads === 1) throw new Error("migration 3 failed: disk I/O error");
      return "sqlite:stillwren.db";
    };
    const { journal } = await journalModule(invoke);
    journal.startLocalJournal();
    await settle();
    journal.fixJournalOwner(null);
    await expect(journal.openJournal()).rejects.toThrow("migration 3 failed: disk I/O error");
    await expect(journal.openJournal()).resolves.toMatchObject({ persistent: true });
    expect(loads).toBe(2);
  });
});

describe("in a plain browser", () => {
  it("the early start loads no back-end; the first opening loads the web one only", async () => {
    const { journal, loaded } = await journalModule();
    journal.startLocalJournal();
    await settle();
    expect(loaded).toEqual({ host: 0, web: 0 });
    journal.fixJournalOwner(null);
    await journal.openJournal();
    expect(loaded).toEqual({ host: 0, web: 1 });
  });
});
