import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop host is the outside: its bridge is faked before any page module reads it.
const host = await vi.hoisted(async () => {
  const { hostThePage, notificationHost } = await import("../../store/testing/fakeHost");
  return hostThePage(notificationHost({ granted: false, request: "denied" }));
});

import { installTestJournal, openReadOnlyJournal, useTestJournal } from "../../store/testing/sqliteJournal";

import { cleanup, fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { ReminderCard } = await import("./ReminderCard");

const SAVED_TIME = "Zapisano godzinę przypomnienia.";
const DENIAL = "System nie zezwolił na powiadomienia. Możesz to zmienić w ustawieniach systemu.";

const journal = useTestJournal();

beforeEach(() => {
  host.reset();
});

afterEach(() => {
  vi.restoreAllMocks();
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
    expect(timeField()!.type).toBe("text");
    expect(timeField()!.value).toBe("07:05");
  });

  it("shows off at 21:00 when the settings cannot be read", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    installTestJournal({
      persistent: true,
      select: async () => {
        throw new Error("database is locked");
      },
      execute: async () => 0,
    });
    await openCard();
    expect(toggle().getAttribute("aria-checked")).toBe("false");
  });

  it("turning on: shown on at once, then off with the denial line when the system refuses", async () => {
    const release = host.hold("notification.request_permission");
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
    host.request = "granted";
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
    expect(host.argsOf("notification.request_permission")).toEqual([]);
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

  it("shows what is stored, and says so, when saving fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    // How many writes land before the journal refuses; the second case stores half the request.
    for (const landing of [0, 1]) {
      store("reminder_time", "20:00");
      await openCard();
      const alert = screen.getAllByRole("alert").find((region) => region.textContent === "")!;
      let writes = 0;
      installTestJournal({
        persistent: true,
        select: (sql, params) => journal.select(sql, params),
        execute: async (sql, params) => {
          if (writes++ >= landing) throw new Error("attempt to write a readonly database");
          return journal.execute(sql, params);
        },
      });
      host.granted = true;
      fireEvent.click(toggle());
      await waitFor(() =>
        expect(screen.getByText("Nie udało się zapisać zmiany. Widzisz to, co jest zapisane.")).toBeTruthy(),
      );
      expect(toggle().getAttribute("aria-checked")).toBe(landing === 1 ? "true" : "false");
      expect(stored().reminder_enabled).toBe(landing === 1 ? "1" : undefined);
      expect(screen.getAllByRole("alert")).toContain(alert);
      expect(screen.queryByText(DENIAL)).toBeNull();
      expect(error).toHaveBeenCalled();
      cleanup();
      journal.raw.exec("DELETE FROM settings");
      installTestJournal(journal);
    }
  });

  it("on a read-only journal the switch keeps showing the stored state", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.granted = true;
    const readOnly = await openReadOnlyJournal((seed) => {
      seed.raw.prepare("INSERT INTO settings (key, value) VALUES ('reminder_enabled', '1')").run();
    });
    try {
      await openCard();
      expect(toggle().getAttribute("aria-checked")).toBe("true");
      fireEvent.click(toggle());
      await screen.findByText("Nie udało się zapisać zmiany. Widzisz to, co jest zapisane.");
      expect(toggle().getAttribute("aria-checked")).toBe("true");
      expect(timeField()!.value).toBe("21:00");
    } finally {
      readOnly.close();
    }
  });
});

describe("the reminder time as typed", () => {
  it("takes the usual ways of writing a time and stores it as HH:MM", async () => {
    host.granted = true;
    store("reminder_enabled", "1");
    await openCard();
    for (const [typed, time] of [
      ["19:30", "19:30"],
      ["7:05", "07:05"],
      ["1930", "19:30"],
      [" 6.45 ", "06:45"],
      ["00:00", "00:00"],
      ["23:59", "23:59"],
    ]) {
      fireEvent.input(timeField()!, { target: { value: typed } });
      fireEvent.change(timeField()!, { target: { value: typed } });
      await waitFor(() => expect(stored().reminder_time).toBe(time));
      expect(timeField()!.value).toBe(time);
    }
  });

  it("says how to write a time it cannot read, keeps the text and stores nothing", async () => {
    host.granted = true;
    store("reminder_enabled", "1");
    store("reminder_time", "21:00");
    await openCard();
    for (const typed of ["24:00", "19:60", "19:3", "7", "dziewiętnasta", "19:30:00", "-1:30"]) {
      fireEvent.input(timeField()!, { target: { value: typed } });
      fireEvent.change(timeField()!, { target: { value: typed } });
      const message = await screen.findByText("Wpisz godzinę jako GG:MM, np. 19:30.");
      expect(message.getAttribute("role")).toBe("alert");
      // In the error colour, not the grey of the other notes.
      expect(message.classList.contains("reminder-card__error")).toBe(true);
      expect(screen.queryByText(SAVED_TIME)).toBeNull();
      expect(timeField()!.getAttribute("aria-invalid")).toBe("true");
      expect(timeField()!.getAttribute("aria-describedby")).toBe(message.id);
      expect(timeField()!.value).toBe(typed);
      expect(stored().reminder_time).toBe("21:00");
    }
    // Typing again clears the message; a good time is taken.
    fireEvent.input(timeField()!, { target: { value: "19:30" } });
    expect(screen.queryByText("Wpisz godzinę jako GG:MM, np. 19:30.")).toBeNull();
    fireEvent.keyDown(timeField()!, { key: "Enter" });
    await waitFor(() => expect(stored().reminder_time).toBe("19:30"));
  });

  it("confirms a stored time until the next edit, and only a time it stored", async () => {
    host.granted = true;
    store("reminder_enabled", "1");
    store("reminder_time", "21:00");
    await openCard();
    const take = (typed: string) => {
      fireEvent.input(timeField()!, { target: { value: typed } });
      fireEvent.change(timeField()!, { target: { value: typed } });
    };
    // [typed, stored afterwards, confirmed]
    const cases: [string, string, boolean][] = [
      ["19:30", "19:30", true],
      ["7:5", "19:30", false],
      ["19.30", "19:30", false],
      ["0645", "06:45", true],
    ];
    for (const [typed, time, confirmed] of cases) {
      take(typed);
      await waitFor(() => expect(stored().reminder_time).toBe(time));
      await new Promise((resolve) => setTimeout(resolve, 0));
      const line = screen.queryByText(SAVED_TIME);
      expect(line !== null, typed).toBe(confirmed);
      if (line) expect(line.getAttribute("role")).toBe("status");
    }
    // Typing again takes the confirmation away.
    fireEvent.input(timeField()!, { target: { value: "2" } });
    expect(screen.queryByText(SAVED_TIME)).toBeNull();
    // The switch says nothing of the time, turned off or on again.
    for (const enabled of ["0", "1"]) {
      fireEvent.click(toggle());
      await waitFor(() => expect(stored().reminder_enabled).toBe(enabled));
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(screen.queryByText(SAVED_TIME)).toBeNull();
    }
  });

  it("says nothing is saved, not that it is, when storing the time fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.granted = true;
    store("reminder_enabled", "1");
    store("reminder_time", "21:00");
    await openCard();
    installTestJournal({
      persistent: true,
      select: (sql, params) => journal.select(sql, params),
      execute: async () => {
        throw new Error("attempt to write a readonly database");
      },
    });
    fireEvent.change(timeField()!, { target: { value: "19:30" } });
    const failure = await screen.findByText("Nie udało się zapisać zmiany. Widzisz to, co jest zapisane.");
    expect(failure.classList.contains("reminder-card__error")).toBe(true);
    expect(screen.queryByText(SAVED_TIME)).toBeNull();
    installTestJournal(journal);
  });
});
