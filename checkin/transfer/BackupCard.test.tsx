import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop host's dialogs and backup commands are the outside; `verdict` is what its check of
// the chosen file answers (null: the open dialog was cancelled).
const host = vi.hoisted(() => {
  const state = {
    saveAnswer: "/home/ola/stillwren-kopia.db" as string | null,
    verdict: "ok" as string | null,
    failing: new Set<string>(),
    held: null as Promise<void> | null,
    calls: [] as { command: string; args?: Record<string, unknown> }[],
    invoke: async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
      state.calls.push({ command, args });
      if (state.held) await state.held;
      if (state.failing.has(command)) throw new Error(`${command} failed`);
      switch (command) {
        case "dialog.save":
          return state.saveAnswer;
        case "journal.choose_backup":
          return state.verdict;
        case "journal.backup":
        case "journal.restore":
        case "journal.cancel_restore":
          return null;
      }
      throw new Error(`unknown command ${command}`);
    },
  };
  (globalThis as { stillwrenHost?: unknown }).stillwrenHost = state;
  return state;
});

import { useTestJournal } from "../../store/testing/sqliteJournal";
import { fixJournalOwner, useLocalJournalForTests } from "../../store/journal";
import { journalReplacements } from "../../store/journalReplaced";

import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { BackupCard, QUESTION, REFUSED, RESTORED, RESTORE_FAILED, READ_FAILED, SAVED, SAVE_FAILED } =
  await import("./BackupCard");

const journal = useTestJournal();

beforeEach(() => {
  host.saveAnswer = "/home/ola/stillwren-kopia.db";
  host.verdict = "ok";
  host.failing = new Set();
  host.held = null;
  host.calls = [];
});

afterEach(() => {
  vi.restoreAllMocks();
});

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const status = () => screen.queryByRole("status")?.textContent ?? null;
const commands = () => host.calls.map((c) => c.command);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("backup card", () => {
  it("is titled Kopia zapasowa and offers both actions", () => {
    render(<BackupCard />);
    expect(screen.getByRole("heading", { name: "Kopia zapasowa" })).toBeTruthy();
    expect(button("Zapisz kopię dziennika").disabled).toBe(false);
    expect(button("Przywróć z kopii…").disabled).toBe(false);
    expect(status()).toBeNull();
  });

  it("is not shown for the online journal, which keeps no file on this device", () => {
    useLocalJournalForTests(async () => journal);
    fixJournalOwner("user-1");
    const { container } = render(<BackupCard />);
    expect(container.textContent).toBe("");
  });

  it("saves the copy to the path the save dialog returned, under a dated name", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2026-12-13T23:30:00Z") });
    render(<BackupCard />);
    fireEvent.click(button("Zapisz kopię dziennika"));
    await waitFor(() => expect(status()).toBe(SAVED));
    vi.useRealTimers();
    expect(host.calls[0]).toEqual({
      command: "dialog.save",
      // 00:30 in Warsaw is already the 14th. The dialog is the backup's own, filtered to copies.
      args: {
        options: {
          title: "Zapisz kopię dziennika",
          defaultPath: "stillwren-kopia-2026-12-14.db",
          filters: [{ name: "Kopia dziennika", extensions: ["db"] }],
        },
      },
    });
    expect(host.calls[1]).toEqual({
      command: "journal.backup",
      args: { db: "sqlite:stillwren.db", path: "/home/ola/stillwren-kopia.db" },
    });
  });

  it.each([
    ["a cancelled save dialog says nothing", () => (host.saveAnswer = null), null, ["dialog.save"]],
    [
      "a failed write says so",
      () => host.failing.add("journal.backup"),
      SAVE_FAILED,
      ["dialog.save", "journal.backup"],
    ],
  ])("%s", async (_, arrange, said, called) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    arrange();
    render(<BackupCard />);
    fireEvent.click(button("Zapisz kopię dziennika"));
    await waitFor(() => expect(commands()).toEqual(called));
    await settle();
    expect(status()).toBe(said);
  });

  it.each(Object.entries(REFUSED))("a file refused as %s says why and asks nothing", async (verdict, said) => {
    host.verdict = verdict;
    render(<BackupCard />);
    fireEvent.click(button("Przywróć z kopii…"));
    await waitFor(() => expect(status()).toBe(said));
    expect(said).toMatch(/Obecny dziennik pozostał bez zmian\.$/);
    expect(screen.queryByText(QUESTION)).toBeNull();
    expect(commands()).toEqual(["journal.choose_backup"]);
  });

  it("a cancelled open dialog says nothing; a failed read says the journal is unchanged", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.verdict = null;
    render(<BackupCard />);
    fireEvent.click(button("Przywróć z kopii…"));
    await waitFor(() => expect(commands()).toEqual(["journal.choose_backup"]));
    await settle();
    expect(status()).toBeNull();

    host.failing.add("journal.choose_backup");
    fireEvent.click(button("Przywróć z kopii…"));
    await waitFor(() => expect(status()).toBe(READ_FAILED));
    expect(screen.queryByText(QUESTION)).toBeNull();
  });

  it("a good file is restored only after Zastąp, and the screens are told to read again", async () => {
    const before = journalReplacements();
    render(<BackupCard />);
    fireEvent.click(button("Przywróć z kopii…"));
    await waitFor(() => expect(screen.getByText(QUESTION)).toBeTruthy());
    expect(commands()).toEqual(["journal.choose_backup"]);
    // The safe answer has the focus, and the other actions wait.
    expect(document.activeElement).toBe(button("Anuluj"));
    expect(screen.queryByRole("button", { name: "Zapisz kopię dziennika" })).toBeNull();

    fireEvent.click(button("Zastąp"));
    await waitFor(() => expect(status()).toBe(RESTORED));
    expect(commands()).toEqual(["journal.choose_backup", "journal.restore"]);
    expect(journalReplacements()).toBe(before + 1);
    expect(screen.queryByText(QUESTION)).toBeNull();
  });

  it("Anuluj lets go of the checked copy and restores nothing", async () => {
    const before = journalReplacements();
    render(<BackupCard />);
    fireEvent.click(button("Przywróć z kopii…"));
    await waitFor(() => expect(screen.getByText(QUESTION)).toBeTruthy());
    fireEvent.click(button("Anuluj"));
    await waitFor(() => expect(commands()).toEqual(["journal.choose_backup", "journal.cancel_restore"]));
    expect(status()).toBeNull();
    expect(journalReplacements()).toBe(before);
    expect(button("Przywróć z kopii…").disabled).toBe(false);
  });

  it("a failed restore says the journal is unchanged and tells no screen to reload", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.failing.add("journal.restore");
    const before = journalReplacements();
    render(<BackupCard />);
    fireEvent.click(button("Przywróć z kopii…"));
    await waitFor(() => expect(screen.getByText(QUESTION)).toBeTruthy());
    fireEvent.click(button("Zastąp"));
    await waitFor(() => expect(status()).toBe(RESTORE_FAILED));
    expect(journalReplacements()).toBe(before);
  });

  it("both buttons wait while an action runs: two quick presses start one", async () => {
    let release!: () => void;
    host.held = new Promise((resolve) => (release = resolve));
    render(<BackupCard />);
    fireEvent.click(button("Zapisz kopię dziennika"));
    fireEvent.click(button("Przywróć z kopii…"));
    fireEvent.click(button("Zapisz kopię dziennika"));
    await waitFor(() => expect(button("Przywróć z kopii…").disabled).toBe(true));
    release();
    await waitFor(() => expect(status()).toBe(SAVED));
    expect(commands()).toEqual(["dialog.save", "journal.backup"]);
  });
});
