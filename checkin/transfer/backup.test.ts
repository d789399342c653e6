import { afterEach, describe, expect, it, vi } from "vitest";
import { browserDeviceOver, leaveDevice, useDevice } from "../../store/testing/fakeDevice";
import { fixJournalOwner, useLocalJournalForTests } from "../../store/journal";
import type { JournalDb } from "../../store/journalDb";
import { chooseJournalBackup } from "./backup";

// A browser journal whose checks are counted; `persistent` is false in a tab that only
// keeps the journal in memory (another tab holds the stored one, or storage is refused).
function browserJournal(persistent: boolean) {
  const check = vi.fn(async () => "ok" as const);
  const journal: JournalDb = {
    persistent,
    select: async () => [],
    execute: async () => 0,
  };
  useDevice(
    browserDeviceOver(journal, {
      exportBytes: async () => new Uint8Array(),
      check,
      restore: async () => {},
      drop: async () => {},
    }),
  );
  // The journal is opened through the device, as in the page.
  useLocalJournalForTests(null);
  fixJournalOwner(null);
  return check;
}

afterEach(leaveDevice);

const file = () => new File([new Uint8Array([1, 2, 3])], "stillwren-kopia.db");

describe("choosing a backup in a browser", () => {
  it.each([
    { persistent: true, verdict: "ok", checked: 1 },
    // The restored copy would vanish with the tab, so the file is not even read.
    { persistent: false, verdict: "transient", checked: 0 },
  ])("a journal kept on disk: $persistent → $verdict", async ({ persistent, verdict, checked }) => {
    const check = browserJournal(persistent);
    await expect(chooseJournalBackup(file())).resolves.toBe(verdict);
    expect(check).toHaveBeenCalledTimes(checked);
  });

  it("no file chosen answers nothing and checks nothing", async () => {
    const check = browserJournal(true);
    await expect(chooseJournalBackup(null)).resolves.toBeNull();
    expect(check).not.toHaveBeenCalled();
  });
});
