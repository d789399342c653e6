import { afterEach, describe, expect, it, vi } from "vitest";
import { fixJournalOwner, openJournal, useLocalJournalForTests } from "./journal";
import type { JournalDb } from "./journalDb";

const handle: JournalDb = { persistent: true, select: async () => [], execute: async () => 0 };

afterEach(() => {
  useLocalJournalForTests(null);
  vi.unstubAllGlobals();
});

describe("the journal owner", () => {
  it("refuses to open before an owner is fixed, then opens", async () => {
    useLocalJournalForTests(async () => handle);
    await expect(openJournal()).rejects.toThrow("Wybierz dziennik.");
    expect(fixJournalOwner(null)).toBe(true);
    await expect(openJournal()).resolves.toBe(handle);
  });

  it("fixing the same owner again changes nothing; a different owner reloads the page", () => {
    const reload = vi.fn();
    vi.stubGlobal("location", { reload });
    useLocalJournalForTests(async () => handle);
    expect(fixJournalOwner(null)).toBe(true);
    expect(fixJournalOwner(null)).toBe(true);
    expect(reload).not.toHaveBeenCalled();
    expect(fixJournalOwner("4f1c2e7a-0000-4000-8000-000000000001")).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("the page's one handle", () => {
  it("two calls before the first has finished share one opening", async () => {
    let opened = 0;
    let finish!: (db: JournalDb) => void;
    useLocalJournalForTests(() => {
      opened += 1;
      return new Promise<JournalDb>((resolve) => (finish = resolve));
    });
    fixJournalOwner(null);
    const first = openJournal();
    const second = openJournal();
    finish(handle);
    expect(await first).toBe(handle);
    expect(await second).toBe(handle);
    expect(await openJournal()).toBe(handle);
    expect(opened).toBe(1);
  });

  it("a failed opening is forgotten, so the next call tries again", async () => {
    const attempts = vi
      .fn<() => Promise<JournalDb>>()
      .mockRejectedValueOnce(new Error("migration 5 failed: disk I/O error"))
      .mockResolvedValue(handle);
    useLocalJournalForTests(attempts);
    fixJournalOwner(null);
    await expect(openJournal()).rejects.toThrow("migration 5 failed: disk I/O error");
    await expect(openJournal()).resolves.toBe(handle);
    expect(attempts).toHaveBeenCalledTimes(2);
  });
});
