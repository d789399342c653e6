// The page runs under happy-dom, set up here by hand: in the page environment the
// test journal's file: URLs for its migrations would be resolved against the page.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { builtinEnvironments } from "vitest/runtime";

// The desktop host is the outside: its bridge is faked before any page module reads it.
const host = vi.hoisted(() => {
  const state = {
    granted: false,
    requestAnswer: "denied",
    held: null as Promise<void> | null,
    requests: 0,
    invoke: async (command: string): Promise<unknown> => {
      switch (command) {
        case "notification.is_permission_granted":
          return state.granted;
        case "notification.request_permission":
          state.requests += 1;
          if (state.held) await state.held;
          if (state.requestAnswer === "granted") state.granted = true;
          return state.requestAnswer;
        default:
          throw new Error(`unknown command ${command}`);
      }
    },
  };
  (globalThis as { stillwrenHost?: unknown }).stillwrenHost = state;
  return state;
});

import { installTestJournal, openSqliteJournal, type SqliteJournal } from "../store/testing/sqliteJournal";

await builtinEnvironments["happy-dom"].setup(globalThis, {});
const { cleanup, fireEvent, render, screen, waitFor } = await import("@testing-library/preact");
const { ReminderCard } = await import("./ReminderCard");

const DENIAL = "System nie zezwolił na powiadomienia. Możesz to zmienić w ustawieniach systemu.";

let journal: SqliteJournal;

beforeEach(() => {
  journal = openSqliteJournal();
  installTestJournal(journal);
  host.granted = false;
  host.requestAnswer = "denied";
  host.held = null;
  host.requests = 0;
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  journal.close();
});

const stored = () =>
  Object.fromEntries(
    (journal.raw.prepare("SELECT key, value FROM settings ORDER BY key").all() as { key: string; value: string }[]).map(
      (row) => [row.key, row.value],
    ),
  );
const store = (key: string, value: string) =>
  journal.raw.prepare("INSERT INTO settings (key, value) VALUES (?, ?)").run(key, value);

const toggle = () => screen.getByRole("switch") as HTMLButtonElement;
const timeField = () => screen.queryByLabelText("Godzina") as HTMLInputElement | null;

async function openCard() {
  const view = render(<ReminderCard />);
  await screen.findByRole("switch");
  return view;
}

describe("reminder card", () => {
  it("shows nothing until the settings are read, then the switch with its texts, off at 21:00", async () => {
    const view = render(<ReminderCard />);
    expect(view.container.innerHTML).toBe("");
    await screen.findByRole("switch");
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    expect(toggle().textContent).toBe("Wieczorne przypomnienieTylko jeśli tego dnia nie ma jeszcze wpisu.");
    expect(timeField()).toBeNull();
    expect(screen.queryByText(DENIAL)).toBeNull();
  });

  it("shows a stored reminder on, with its time", async () => {
    store("reminder_enabled", "1");
    store("reminder_time", "07:05");
    await openCard();
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    expect(timeField()!.type).toBe("time");
    expect(timeField()!.value).toBe("07:05");
  });

  it("shows off at 21:00 when the settings cannot be read", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    installTestJournal({
      persistent: true,
      select: async () => {
        throw new Error("database is locked");
      },
      execute: async () => {},
    });
    await openCard();
    expect(toggle().getAttribute("aria-checked")).toBe("false");
  });

  it("turning on: shown on at once, then off with the denial line when the system refuses", async () => {
    let release!: () => void;
    host.held = new Promise((resolve) => (release = resolve));
    await openCard();
    fireEvent.click(toggle());
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    expect(timeField()!.value).toBe("21:00");

    release();
    await screen.findByText(DENIAL);
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    expect(timeField()).toBeNull();
    expect(stored()).toEqual({ reminder_enabled: "0", reminder_time: "21:00" });

    // The next request hides the line at once.
    host.requestAnswer = "granted";
    fireEvent.click(toggle());
    expect(screen.queryByText(DENIAL)).toBeNull();
    await waitFor(() => expect(stored()).toEqual({ reminder_enabled: "1", reminder_time: "21:00" }));
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    expect(screen.queryByText(DENIAL)).toBeNull();
  });

  it("turning off stores 0 and keeps the time", async () => {
    store("reminder_enabled", "1");
    store("reminder_time", "20:15");
    await openCard();
    fireEvent.click(toggle());
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    await waitFor(() => expect(stored()).toEqual({ reminder_enabled: "0", reminder_time: "20:15" }));
    expect(host.requests).toBe(0);
  });

  it("a new time is saved; clearing the field asks for nothing", async () => {
    host.granted = true;
    store("reminder_enabled", "1");
    await openCard();
    fireEvent.change(timeField()!, { target: { value: "22:45" } });
    await waitFor(() => expect(stored()).toEqual({ reminder_enabled: "1", reminder_time: "22:45" }));

    fireEvent.change(timeField()!, { target: { value: "" } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(stored()).toEqual({ reminder_enabled: "1", reminder_time: "22:45" });
    expect(toggle().getAttribute("aria-checked")).toBe("true");
  });

  it("keeps showing the requested settings when saving fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await openCard();
    installTestJournal({
      persistent: true,
      select: (sql, params) => journal.select(sql, params),
      execute: async () => {
        throw new Error("database is locked");
      },
    });
    host.granted = true;
    fireEvent.click(toggle());
    await waitFor(() => expect(error).toHaveBeenCalledTimes(1));
    expect(toggle().getAttribute("aria-checked")).toBe("true");
    expect(screen.queryByText(DENIAL)).toBeNull();
  });
});
