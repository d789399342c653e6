// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "../../store/testing/dom";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session } from "../session";
import type { JournalCounts, JournalSync, SyncStatus } from "../../store/sync";
import type { JournalDb } from "../../store/journalDb";
import { fakeDevice, leaveDevice, useDevice } from "../../store/testing/fakeDevice";
import { FakeBackend, sessionBody } from "../session/testing/fakeBackend";

const restoreSession = vi.fn<(hosted: boolean) => Promise<Session | null>>();
const signInOrSignUp = vi.fn<(email: string, password: string, create: boolean) => Promise<Session | null>>();
const signOut = vi.fn<(session: Session) => Promise<void>>();
let feed: ((session: Session | null) => void) | null = null;
// The consent stays real; only the session is answered here.
vi.mock("../session", async (original) => ({
  ...(await original<typeof import("../session")>()),
  restoreSession: (hosted: boolean) => restoreSession(hosted),
  signInOrSignUp: (e: string, p: string, c: boolean) => signInOrSignUp(e, p, c),
  signOut: (s: Session) => signOut(s),
  onSessionChange: (listener: (session: Session | null) => void) => {
    feed = listener;
    return () => {
      feed = null;
    };
  },
}));
// The account journal's exchange with the server, and the local journal's counts and move.
let sync: JournalSync | null = null;
vi.mock("../../store/journal", async (original) => ({
  ...(await original<typeof import("../../store/journal")>()),
  journalSync: () => sync,
  openJournal: () => Promise.resolve(replica),
}));
const journalCounts = vi.fn<(db: JournalDb) => Promise<JournalCounts>>();
const moveLocalJournal = vi.fn<(local: JournalDb, replica: JournalDb, now: Date) => Promise<JournalCounts>>();
vi.mock("../../store/sync", async (original) => ({
  ...(await original<typeof import("../../store/sync")>()),
  journalCounts: (db: JournalDb) => journalCounts(db),
  moveLocalJournal: (l: JournalDb, r: JournalDb, now: Date) => moveLocalJournal(l, r, now),
}));
const localDb = { name: "local" } as unknown as JournalDb;
const replica = { name: "replica" } as unknown as JournalDb;

/** An exchange whose status a test sets; `round` decides what syncNow does. */
function fakeSync(status: SyncStatus, pending = 0) {
  const listeners = new Set<(s: SyncStatus) => void>();
  let now = status;
  const fake = {
    pending,
    round: (): Promise<SyncStatus> => Promise.resolve(now),
    set(next: SyncStatus) {
      now = next;
      for (const listener of listeners) listener(next);
    },
    status: () => now,
    onStatus(listener: (s: SyncStatus) => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    syncNow: vi.fn(() => fake.round()),
    pendingChanges: vi.fn(async () => fake.pending),
    stop: vi.fn(),
  };
  return fake;
}

// The journal stands in as a note field, so a test can see whether what was typed survives.
function NoteField(p: { owner: string | null }) {
  const [text, setText] = useState("");
  return (
    <textarea
      aria-label="Notatka"
      data-owner={p.owner ?? "guest"}
      value={text}
      onInput={(event) => setText(event.currentTarget.value)}
    />
  );
}
const journal = (owner: string | null) => <NoteField owner={owner} />;

const { Gate } = await import("./Gate");
const { useLocalJournalForTests } = await import("../../store/journal");
const { useBackendForTests } = await import("../session");
// Where the backend client keeps the session.
const SESSION_STORAGE_KEY = "stillwren.account.session";

const U1 = "00000000-0000-4000-8000-0000000000a1";
const U2 = "00000000-0000-4000-8000-0000000000a2";

function sessionOf(id: string, email = `${id}@example.com`): Session {
  return { access_token: "token", user: { id, email } } as unknown as Session;
}

const reload = vi.fn();
let backend: FakeBackend;
const removeAccountJournal = vi.fn<(user: string) => Promise<void>>();

beforeEach(() => {
  localStorage.clear();
  backend = new FakeBackend();
  useBackendForTests({ url: backend.url, key: backend.key, fetch: backend.fetch });
  sync = null;
  journalCounts.mockReset().mockResolvedValue({ entries: 0, thoughts: 0, messages: 0, tags: 0 });
  moveLocalJournal.mockReset().mockResolvedValue({ entries: 0, thoughts: 0, messages: 0, tags: 0 });
  removeAccountJournal.mockReset().mockResolvedValue();
  useDevice(fakeDevice({ openLocalJournal: async () => localDb, removeAccountJournal }));
  useLocalJournalForTests(null);
  reload.mockReset();
  vi.spyOn(location, "reload").mockImplementation(reload);
  restoreSession.mockReset().mockResolvedValue(null);
  signInOrSignUp.mockReset();
  signOut.mockReset().mockResolvedValue();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  leaveDevice();
  useBackendForTests(null);
  vi.restoreAllMocks();
});

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

const emailField = () => screen.getByPlaceholderText("E-mail") as HTMLInputElement;
const passwordField = () => screen.getByPlaceholderText("Hasło (min. 6 znaków)") as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const note = () => screen.queryByLabelText("Notatka") as HTMLTextAreaElement | null;

async function type(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  await act(async () => {
    fireEvent.input(field, { target: { value: text } });
  });
}

async function click(element: HTMLElement) {
  await act(async () => {
    fireEvent.click(element);
  });
  await settle();
}

describe("start-up", () => {
  it("shows the loading line until the restore answers, then the sign-in card", async () => {
    let answer!: (session: Session | null) => void;
    restoreSession.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<Gate journal={journal} />);
    expect(screen.getByRole("status").textContent).toBe("Otwieranie konta…");
    expect(restoreSession).toHaveBeenCalledWith(false);
    await act(async () => answer(null));
    expect(emailField()).toBeTruthy();
    expect(button("Zaloguj się")).toBeTruthy();
    expect(button("Załóż konto")).toBeTruthy();
  });

  it("a failed restore offers another try and the local journal, never a dead end", async () => {
    restoreSession.mockRejectedValueOnce(new Error("Failed to fetch")).mockRejectedValueOnce(new Error("offline"));
    render(<Gate journal={journal} />);
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Sprawdź połączenie i otwórz aplikację ponownie.");
    await click(button("Spróbuj ponownie"));
    expect(restoreSession).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("status").textContent).toBe("Sprawdź połączenie i otwórz aplikację ponownie.");
    await click(button("Korzystaj bez konta"));
    expect(note()?.dataset.owner).toBe("guest");
    expect(screen.getByText("Dziennik na tym komputerze")).toBeTruthy();
  });

  it("a retry that succeeds goes on as usual", async () => {
    restoreSession.mockRejectedValueOnce(new Error("offline")).mockResolvedValueOnce(null);
    render(<Gate journal={journal} />);
    await settle();
    await click(button("Spróbuj ponownie"));
    expect(emailField()).toBeTruthy();
  });
});

describe("the sign-in card", () => {
  it.each([
    ["an empty form", "", ""],
    ["an address of spaces only", "   ", "tajne"],
    ["no password", "ala@example.com", ""],
  ])("%s asks for both fields and sends nothing", async (_case, email, password) => {
    render(<Gate journal={journal} />);
    await settle();
    await type(emailField(), email);
    await type(passwordField(), password);
    await click(button("Zaloguj się"));
    expect(screen.getByRole("alert").textContent).toBe("Podaj adres e-mail i hasło.");
    expect(signInOrSignUp).not.toHaveBeenCalled();
    // An e-mail field drops the spaces around its value by itself.
    expect(emailField().value).toBe(email.trim());
    expect(passwordField().value).toBe(password);
  });

  it("is busy while a sign-in runs: fields and all three buttons disabled, the button says Łączenie…", async () => {
    let answer!: (session: Session | null) => void;
    signInOrSignUp.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<Gate journal={journal} />);
    await settle();
    await type(emailField(), " ala@example.com ");
    await type(passwordField(), " hasło z odstępami ");
    await click(button("Zaloguj się"));
    expect(signInOrSignUp).toHaveBeenCalledWith("ala@example.com", " hasło z odstępami ", false);
    expect(button("Łączenie…").disabled).toBe(true);
    expect(button("Załóż konto").disabled).toBe(true);
    expect(button("Korzystaj bez konta").disabled).toBe(true);
    expect(emailField().disabled).toBe(true);
    expect(passwordField().disabled).toBe(true);
    // A second submission while busy starts nothing.
    await act(async () => {
      fireEvent.submit(emailField().form!);
    });
    expect(signInOrSignUp).toHaveBeenCalledTimes(1);
    await act(async () => answer(sessionOf(U1)));
    expect(screen.getByRole("heading", { name: "Dziennik online" })).toBeTruthy();
  });

  it("a sign-up that waits for confirmation says so, clears the password and keeps the address", async () => {
    signInOrSignUp.mockResolvedValue(null);
    render(<Gate journal={journal} />);
    await settle();
    await type(emailField(), "ala@example.com");
    await type(passwordField(), "sekret123");
    await click(button("Załóż konto"));
    expect(signInOrSignUp).toHaveBeenCalledWith("ala@example.com", "sekret123", true);
    expect(screen.getByRole("status").textContent).toBe(
      "Sprawdź skrzynkę i potwierdź adres e-mail, aby się zalogować.",
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect(passwordField().value).toBe("");
    expect(emailField().value).toBe("ala@example.com");
  });

  it.each([
    [
      "the session's Polish message",
      new Error("Nieprawidłowy adres e-mail lub hasło."),
      "Nieprawidłowy adres e-mail lub hasło.",
    ],
    ["a failure without a message", new Error(""), "Nie udało się zalogować."],
  ])("a refused sign-in shows %s and keeps both fields", async (_case, failure, shown) => {
    signInOrSignUp.mockRejectedValue(failure);
    render(<Gate journal={journal} />);
    await settle();
    await type(emailField(), "ala@example.com");
    await type(passwordField(), "zle-haslo");
    await click(button("Zaloguj się"));
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(passwordField().value).toBe("zle-haslo");
    expect(button("Zaloguj się").disabled).toBe(false);
  });

  it("Korzystaj bez konta opens the local journal with Zaloguj się in the header, which reloads", async () => {
    render(<Gate journal={journal} />);
    await settle();
    await click(button("Zaloguj się"));
    expect(screen.getByRole("alert")).toBeTruthy();
    await click(button("Korzystaj bez konta"));
    // The card's error stays with the card.
    expect(screen.queryByRole("alert")).toBeNull();
    expect(note()?.dataset.owner).toBe("guest");
    await click(button("Zaloguj się"));
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("consent", () => {
  it.each([
    ["no record", null],
    ["a record that is not yes", "tak"],
  ])("with %s asks first, then stores yes and opens the user's journal", async (_case, stored) => {
    if (stored !== null) localStorage.setItem(`stillwren.online-journal.${U1}`, stored);
    restoreSession.mockResolvedValue(sessionOf(U1, "ala@example.com"));
    render(<Gate journal={journal} />);
    await settle();
    expect(screen.getByText(/Na koncie ala@example.com możesz zapisywać/)).toBeTruthy();
    expect(note()).toBeNull();
    await click(button("Zgadzam się i otwieram dziennik online"));
    expect(localStorage.getItem(`stillwren.online-journal.${U1}`)).toBe("yes");
    expect(note()?.dataset.owner).toBe(U1);
    expect(screen.getByText("Dziennik konta ala@example.com")).toBeTruthy();
    expect(button("Wyloguj się")).toBeTruthy();
  });

  it("a user who consented on this device goes straight to the journal; another user is asked", async () => {
    localStorage.setItem(`stillwren.online-journal.${U1}`, "yes");
    restoreSession.mockResolvedValue(sessionOf(U2));
    render(<Gate journal={journal} />);
    await settle();
    expect(screen.getByRole("heading", { name: "Dziennik online" })).toBeTruthy();
    cleanup();
    useLocalJournalForTests(null);
    restoreSession.mockResolvedValue(sessionOf(U1));
    render(<Gate journal={journal} />);
    await settle();
    expect(note()?.dataset.owner).toBe(U1);
  });

  it("sign-out from the consent screen calls signOut; a failure says so and stays", async () => {
    restoreSession.mockResolvedValue(sessionOf(U1));
    signOut.mockRejectedValueOnce(new Error("storage"));
    render(<Gate journal={journal} />);
    await settle();
    await click(button("Wyloguj się"));
    expect(signOut).toHaveBeenCalledWith(expect.objectContaining({ user: expect.objectContaining({ id: U1 }) }));
    expect(screen.getByRole("alert").textContent).toBe("Nie udało się wylogować. Sprawdź połączenie.");
    expect(button("Wyloguj się").disabled).toBe(false);
  });
});

describe("a session that ends while the online journal is shown", () => {
  async function openOnline() {
    localStorage.setItem(`stillwren.online-journal.${U1}`, "yes");
    restoreSession.mockResolvedValue(sessionOf(U1));
    render(<Gate journal={journal} />);
    await settle();
    await type(note()!, "Pół notatki");
    await act(async () => feed!(null));
  }

  it("lays the card over the journal and keeps what was being written", async () => {
    await openOnline();
    expect(emailField()).toBeTruthy();
    expect(note()?.value).toBe("Pół notatki");
    expect(note()!.closest("[inert]")).not.toBeNull();
    // Signing in again as the same person uncovers the same journal, the text still there.
    signInOrSignUp.mockResolvedValue(sessionOf(U1));
    await type(emailField(), `${U1}@example.com`);
    await type(passwordField(), "sekret123");
    await click(button("Zaloguj się"));
    expect(screen.queryByPlaceholderText("E-mail")).toBeNull();
    expect(note()?.value).toBe("Pół notatki");
    expect(note()!.closest("[inert]")).toBeNull();
    expect(reload).not.toHaveBeenCalled();
  });

  it.each([
    ["choosing the local journal", async () => click(button("Korzystaj bez konta"))],
    [
      "signing in as someone else who consented",
      async () => {
        localStorage.setItem(`stillwren.online-journal.${U2}`, "yes");
        await act(async () => feed!(sessionOf(U2)));
      },
    ],
  ])("%s reloads the page instead of swapping the journal in place", async (_case, act2) => {
    await openOnline();
    await act2();
    // Later redraws while the page goes do not reload it again.
    localStorage.setItem(`stillwren.online-journal.${U2}`, "yes");
    await act(async () => feed!(sessionOf(U2)));
    await act(async () => feed!(sessionOf(U2, "inny@example.com")));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("token renewals of the same user change nothing", async () => {
    localStorage.setItem(`stillwren.online-journal.${U1}`, "yes");
    restoreSession.mockResolvedValue(sessionOf(U1));
    render(<Gate journal={journal} />);
    await settle();
    await type(note()!, "tekst");
    await act(async () => feed!(sessionOf(U1)));
    expect(note()?.value).toBe("tekst");
    expect(screen.queryByPlaceholderText("E-mail")).toBeNull();
  });

  it("the local journal stays as it is when a session appears or ends", async () => {
    render(<Gate journal={journal} />);
    await settle();
    await click(button("Korzystaj bez konta"));
    await type(note()!, "lokalnie");
    await act(async () => feed!(sessionOf(U1)));
    await act(async () => feed!(null));
    expect(note()?.value).toBe("lokalnie");
    expect(note()?.dataset.owner).toBe("guest");
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("a session kept on this device", () => {
  const ala = { id: U1, email: "ala@example.com" };
  function keep(value: unknown = sessionBody(ala)) {
    localStorage.setItem(SESSION_STORAGE_KEY, typeof value === "string" ? value : JSON.stringify(value));
    localStorage.setItem(`stillwren.online-journal.${U1}`, "yes");
  }
  const renewals = () => backend.sent("/auth/v1/token").length;

  it("opens the account's journal at once, before any answer, and renews in the background", async () => {
    keep();
    backend.addAccount("ala@example.com", "sekret1");
    // The account in the fake backend gets the next free id; the kept session names it.
    const fetchSpy = vi.fn(backend.fetch);
    let answer!: () => void;
    const held = new Promise<void>((resolve) => (answer = resolve));
    useBackendForTests({
      url: backend.url,
      key: backend.key,
      fetch: async (input, init) => {
        await held;
        return fetchSpy(input, init);
      },
    });
    render(<Gate journal={journal} />);
    expect(note()?.dataset.owner).toBe(U1);
    expect(screen.getByText("Dziennik konta ala@example.com")).toBeTruthy();
    expect(restoreSession).not.toHaveBeenCalled();
    expect(fetchSpy).not.toHaveBeenCalled();
    await act(async () => answer());
    await vi.waitFor(() => expect(fetchSpy).toHaveBeenCalled());
    expect(new URL(String(fetchSpy.mock.calls[0][0])).search).toBe("?grant_type=refresh_token");
  });

  it.each([
    ["refused by the server", 400, true],
    ["refused as unauthorised", 401, true],
    ["forbidden", 403, true],
    ["a server error", 500, false],
    ["no connection", 0, false],
  ])("a renewal %s ends the session only when the server refused it", async (_case, status, ends) => {
    keep();
    useBackendForTests({
      url: backend.url,
      key: backend.key,
      fetch: async () => {
        if (status === 0) throw new TypeError("Failed to fetch");
        return new Response(JSON.stringify({ msg: "Invalid Refresh Token" }), { status });
      },
    });
    render(<Gate journal={journal} />);
    await type(note()!, "Pół notatki");
    await vi.waitFor(() => expect(screen.queryByPlaceholderText("E-mail") !== null).toBe(ends));
    await settle();
    expect(screen.queryByPlaceholderText("E-mail") !== null).toBe(ends);
    expect(localStorage.getItem(SESSION_STORAGE_KEY) === null).toBe(ends);
    // Either way the journal and its text stay; only the card may lie over them.
    expect(note()?.value).toBe("Pół notatki");
    expect(note()?.dataset.owner).toBe(U1);
  });

  it("a renewal that cannot connect is tried again when the browser is back online", async () => {
    keep();
    backend.offline = true;
    render(<Gate journal={journal} />);
    await vi.waitFor(() => expect(renewals()).toBe(1));
    await settle();
    backend.offline = false;
    backend.addAccount("ala@example.com", "x");
    await act(async () => void window.dispatchEvent(new Event("online")));
    await vi.waitFor(() => expect(renewals()).toBe(2));
    expect(note()?.dataset.owner).toBe(U1);
  });

  it.each([
    ["a user id that is not a UUID", { ...sessionBody({ id: "u1", email: "a@example.com" }) }],
    ["no refresh token", { ...sessionBody(ala), refresh_token: "" }],
    ["text that is not JSON", "{nie json"],
    ["JSON null", "null"],
  ])("%s counts as no session and is removed", async (_case, value) => {
    keep(value);
    render(<Gate journal={journal} />);
    await settle();
    expect(emailField()).toBeTruthy();
    expect(note()).toBeNull();
    expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBeNull();
    // Nothing was tried with it.
    expect(backend.requests).toEqual([]);
  });
});

describe("the choice of the journal on this device", () => {
  it("made while the restore fails holds against a session that arrives later", async () => {
    let answer!: (session: Session | null) => void;
    restoreSession.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    localStorage.setItem(`stillwren.online-journal.${U1}`, "yes");
    render(<Gate journal={journal} />);
    // The client's own event may land in the same moment as the choice.
    await act(async () => {
      fireEvent.click(button("Korzystaj bez konta"));
      feed?.(sessionOf(U1));
    });
    expect(note()?.dataset.owner).toBe("guest");
    await act(async () => answer(sessionOf(U1)));
    await act(async () => feed?.(sessionOf(U1)));
    expect(note()?.dataset.owner).toBe("guest");
    expect(screen.getByText("Dziennik na tym komputerze")).toBeTruthy();
    expect(reload).not.toHaveBeenCalled();
  });

  it("without a backend the journal on this device opens at once, with no way to sign in", async () => {
    useBackendForTests(null);
    render(<Gate journal={journal} />);
    expect(note()?.dataset.owner).toBe("guest");
    await settle();
    // Only to drop a hand-off value; its answer changes nothing.
    restoreSession.mockResolvedValue(sessionOf(U1));
    await settle();
    expect(note()?.dataset.owner).toBe("guest");
    expect(screen.queryByRole("button", { name: "Zaloguj się" })).toBeNull();
    expect(screen.queryByPlaceholderText("E-mail")).toBeNull();
  });

  it("on the card is the third button, right after the other two in the tab order", async () => {
    render(<Gate journal={journal} />);
    await settle();
    const order = [...document.querySelectorAll("button, input")].map(
      (e) => (e as HTMLElement).getAttribute("placeholder") ?? e.textContent,
    );
    expect(order).toEqual(["E-mail", "Hasło (min. 6 znaków)", "Zaloguj się", "Załóż konto", "Korzystaj bez konta"]);
    expect(button("Korzystaj bez konta").className).toContain("gate-button");
    expect(screen.getByText("Dziennik działa na tym komputerze także bez konta.")).toBeTruthy();
  });
});

async function openAccount() {
  localStorage.setItem(`stillwren.online-journal.${U1}`, "yes");
  restoreSession.mockResolvedValue(sessionOf(U1, "ala@example.com"));
  render(<Gate journal={journal} />);
  await settle();
}

describe("the header of the account's journal", () => {
  it("shows the exchange's status live, and Spróbuj ponownie only when offline or failed", async () => {
    const fake = fakeSync({ kind: "synced", at: new Date(2026, 0, 5, 12, 3), pending: 0 });
    sync = fake;
    await openAccount();
    expect(screen.getByRole("status").textContent).toBe("Zsynchronizowano o 12:03");
    expect(screen.queryByRole("button", { name: "Spróbuj ponownie" })).toBeNull();
    for (const status of [
      { kind: "offline", pending: 3 },
      { kind: "failed", message: "brak uprawnień", pending: 1 },
    ] as SyncStatus[]) {
      await act(async () => fake.set(status));
      expect(screen.getByRole("status").textContent).toBe(
        status.kind === "offline"
          ? "Bez połączenia — zmiany wyślemy później (3)"
          : "Nie udało się wysłać zmian: brak uprawnień",
      );
      fake.syncNow.mockClear();
      await click(button("Spróbuj ponownie"));
      expect(fake.syncNow).toHaveBeenCalledTimes(1);
    }
    await act(async () => fake.set({ kind: "syncing", pending: 0 }));
    expect(screen.queryByRole("button", { name: "Spróbuj ponownie" })).toBeNull();
  });
});

describe("consent with a journal on this device", () => {
  async function askConsent(counts: JournalCounts) {
    journalCounts.mockResolvedValue(counts);
    restoreSession.mockResolvedValue(sessionOf(U1, "ala@example.com"));
    render(<Gate journal={journal} />);
    await settle();
    await settle();
  }

  it("says the local journal stays separate and offers to move it, with its counts", async () => {
    await askConsent({ entries: 12, thoughts: 1, messages: 2, tags: 5 });
    expect(journalCounts).toHaveBeenCalledWith(localDb);
    expect(screen.getByText("Dziennik na tym komputerze zostaje osobno i nic się w nim nie zmieni.")).toBeTruthy();
    expect(screen.getByText("12 wpisów, 1 myśl, 2 wiadomości, 5 własnych tagów")).toBeTruthy();
    expect(screen.getByText(/powiadomienia o wiadomościach z dziennika na tym komputerze/)).toBeTruthy();
    await click(screen.getByLabelText(/Przenieś wpisy z tego komputera na konto/));
    await click(button("Zgadzam się i otwieram dziennik online"));
    expect(moveLocalJournal).toHaveBeenCalledWith(localDb, replica, expect.any(Date));
    expect(note()?.dataset.owner).toBe(U1);
  });

  it("without the offer chosen moves nothing; a failed move says so and does not open", async () => {
    await askConsent({ entries: 1, thoughts: 0, messages: 0, tags: 0 });
    expect(screen.queryByText(/powiadomienia o wiadomościach/)).toBeNull();
    moveLocalJournal.mockRejectedValueOnce(new Error("disk"));
    await click(screen.getByLabelText(/Przenieś wpisy/));
    await click(button("Zgadzam się i otwieram dziennik online"));
    expect(screen.getByRole("alert").textContent).toBe(
      "Nie udało się przenieść wpisów na konto. Dziennik na tym komputerze się nie zmienił.",
    );
    expect(note()).toBeNull();
    expect(localStorage.getItem(`stillwren.online-journal.${U1}`)).toBeNull();
    await click(screen.getByLabelText(/Przenieś wpisy/));
    await click(button("Zgadzam się i otwieram dziennik online"));
    expect(moveLocalJournal).toHaveBeenCalledTimes(1);
    expect(note()?.dataset.owner).toBe(U1);
  });

  it("an empty journal on this device gets no offer", async () => {
    await askConsent({ entries: 0, thoughts: 0, messages: 0, tags: 0 });
    expect(screen.getByText(/zostaje osobno/)).toBeTruthy();
    expect(screen.queryByLabelText(/Przenieś wpisy/)).toBeNull();
  });
});

describe("signing out of the account's journal", () => {
  it.each([
    ["everything sent", 0, false],
    ["one change not sent", 1, true],
    ["five changes not sent", 5, true],
  ])("with %s sends first, asks only when something is left, then removes the copy", async (_c, pending, asks) => {
    const fake = fakeSync({ kind: "offline", pending }, pending);
    sync = fake;
    await openAccount();
    await click(button("Wyloguj się"));
    expect(fake.syncNow).toHaveBeenCalledTimes(1);
    if (asks) {
      const question = screen.getByRole("alertdialog");
      expect(question.textContent).toContain(`Nie wysłano jeszcze na serwer: ${pending} zmian`);
      expect(question.textContent).toContain("Wyloguj mimo to?");
      expect(removeAccountJournal).not.toHaveBeenCalled();
      expect(signOut).not.toHaveBeenCalled();
      await click(button("Wyloguj mimo to"));
    }
    expect(removeAccountJournal).toHaveBeenCalledWith(U1);
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(removeAccountJournal.mock.invocationCallOrder[0]).toBeLessThan(signOut.mock.invocationCallOrder[0]);
  });

  it("staying signed in after the question keeps everything", async () => {
    sync = fakeSync({ kind: "offline", pending: 2 }, 2);
    await openAccount();
    await click(button("Wyloguj się"));
    await click(button("Zostań zalogowany"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(removeAccountJournal).not.toHaveBeenCalled();
    expect(signOut).not.toHaveBeenCalled();
    expect(button("Wyloguj się").disabled).toBe(false);
  });

  it("an exchange that never ends is given up after a while, then the question comes", async () => {
    const fake = fakeSync({ kind: "syncing", pending: 1 }, 1);
    fake.round = () => new Promise(() => {});
    sync = fake;
    await openAccount();
    vi.useFakeTimers();
    try {
      await act(async () => void fireEvent.click(button("Wyloguj się")));
      expect(screen.queryByRole("alertdialog")).toBeNull();
      await act(async () => void (await vi.advanceTimersByTimeAsync(10_500)));
    } finally {
      vi.useRealTimers();
    }
    await settle();
    expect(screen.getByRole("alertdialog").textContent).toContain("1 zmiana");
  });

  it("a copy another tab still holds does not stop the sign-out; a later start removes it", async () => {
    sync = fakeSync({ kind: "synced", at: new Date(), pending: 0 });
    removeAccountJournal.mockRejectedValueOnce(new Error("busy"));
    await openAccount();
    await click(button("Wyloguj się"));
    expect(signOut).toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem("stillwren.account.leftCopies") ?? "[]")).toEqual([U1]);

    cleanup();
    removeAccountJournal.mockClear();
    restoreSession.mockResolvedValue(null);
    render(<Gate journal={journal} />);
    await settle();
    expect(removeAccountJournal).toHaveBeenCalledWith(U1);
    expect(localStorage.getItem("stillwren.account.leftCopies")).toBeNull();
  });
});
