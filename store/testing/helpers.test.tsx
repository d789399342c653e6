// The shared set-up itself: every page test leans on it, so what it promises is checked here.
// The tests of each block run in order and look at what the one before left behind.
import { existsSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { openJournal } from "../journal";
import { readSetting, writeSetting } from "../settings";
import { render, screen } from "./dom";
import { openReadOnlyJournal, type RawDatabase, useTestJournal } from "./sqliteJournal";

describe("useTestJournal", () => {
  let openInHooks: boolean[] = [];
  let earlier: RawDatabase | null = null;
  // Registered before the journal's own hooks, as the page's cleanup is: it still finds the journal open.
  afterEach(() => {
    openInHooks.push(journal.raw.open);
  });
  const journal = useTestJournal();

  it("installs a journal of its own for each test behind openJournal", async () => {
    await writeSetting("reminder_time", "20:00");
    expect(journal.raw.prepare("SELECT value FROM settings").all()).toEqual([{ value: "20:00" }]);
    earlier = journal.raw;
  });

  it("starts the next test empty, with the last one's journal closed after every afterEach", async () => {
    expect(openInHooks).toEqual([true]);
    expect(earlier?.open).toBe(false);
    expect(journal.raw).not.toBe(earlier);
    expect(await readSetting("reminder_time")).toBeNull();
    await (await openJournal()).execute("INSERT INTO settings (key, value) VALUES ('reminder_time', '07:00')");
    expect(journal.raw.prepare("SELECT value FROM settings").all()).toEqual([{ value: "07:00" }]);
    openInHooks = [];
  });
});

describe("openReadOnlyJournal", () => {
  let earlier: { raw: RawDatabase; file: string } | null = null;

  it("refuses changes and keeps what was seeded", async () => {
    const journal = await openReadOnlyJournal(() => writeSetting("reminder_enabled", "1"));
    await expect(writeSetting("reminder_enabled", "0")).rejects.toThrow(/readonly/);
    expect(await readSetting("reminder_enabled")).toBe("1");
    earlier = { raw: journal.raw, file: (journal.raw as RawDatabase & { name: string }).name };
    expect(existsSync(earlier.file)).toBe(true);
  });

  it("is closed and its file gone once its test has ended", () => {
    expect(earlier?.raw.open).toBe(false);
    expect(existsSync(earlier!.file)).toBe(false);
  });
});

describe("the page's document", () => {
  it("holds what a test renders", () => {
    render(<p>pierwszy</p>);
    expect(screen.getByText("pierwszy")).toBeTruthy();
  });

  it("is empty again for the next test", () => {
    expect(document.body.innerHTML).toBe("");
    render(<p>drugi</p>);
    expect(screen.getAllByText(/pierwszy|drugi/).map((node) => node.textContent)).toEqual(["drugi"]);
  });
});
