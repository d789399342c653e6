// The orvelle screen on a fake orvelle state: the backend and the key are outside the page.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OrvelleData, OrvelleSnapshot, UnlockEntry } from "./orvelleData";
import { whiteSpaceCases } from "../../store/testing/whiteSpaceCases";
import { act, cleanup, fireEvent, render, screen, within } from "../../store/testing/dom";

const { OrvelleScreen, actionFailed, NEEDS_ACCOUNT } = await import("./OrvelleScreen");
const { useBackendForTests } = await import("../session");
const { DELETE_FAILED: deleteFailed, OrvelleWriteError } = await import("./orvelleAccess");

// The clock stands on Sunday 5 January 2025 at noon unless a test moves it.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-01-05T12:00:00"));
});

afterEach(() => {
  vi.useRealTimers();
});

const owner = "5d0c1f8e-2b57-4a4e-9d1a-1f1d7f3c2a10";
const key = { type: "secret" } as CryptoKey;
const wrongPassword =
  "Sprawdź hasło. Po zmianie hasła potwierdź nowe hasło także w dodatku Orvelle na dotychczasowym urządzeniu.";
const addRefused = "Nie udało się dodać domeny. Odśwież dane Orvelle i spróbuj ponownie.";
const loadFailed = "Nie udało się odświeżyć danych Orvelle.";

/** Local Warsaw time, e.g. "2025-03-05T12:00:00". */
const local = (text: string) => new Date(text).getTime();

let ids = 0;
function unlock(at: string, changes: Partial<UnlockEntry> = {}): UnlockEntry {
  ids += 1;
  return {
    id: `entry-${String(ids).padStart(4, "0")}`,
    timestamp: local(at),
    url: "https://www.youtube.com/watch?v=1",
    rule: "youtube.com",
    category: "BOREDOM",
    reason: "Chciałam tylko sprawdzić jedną rzecz",
    durationMinutes: 15,
    kind: "SITE_UNLOCK",
    ...changes,
  };
}

function snapshot(changes: Partial<OrvelleSnapshot> = {}): OrvelleSnapshot {
  return {
    settings: {
      blocked: ["youtube.com"],
      unlockMode: "PAUSE_AND_REASON",
      language: "pl",
      theme: "LIGHT",
      resolution: "SHOW_BLOCKED_INFO_PAGE",
      counterShow: true,
      counterPeriod: "ALL_TIME",
    },
    history: [],
    skipped: 0,
    syncedAt: local("2025-01-05T07:05:09"),
    ...changes,
  };
}

type FakeOrvelle = OrvelleData & {
  confirmPassword: ReturnType<typeof vi.fn<(password: string) => Promise<void>>>;
  refresh: ReturnType<typeof vi.fn<() => void>>;
};

/** A signed-in user whose data is open on this device, unless told otherwise. */
function fakeOrvelle(changes: Partial<OrvelleData> = {}): FakeOrvelle {
  return {
    owner,
    key,
    snapshot: snapshot(),
    access: "ready",
    error: "",
    loading: false,
    confirmPassword: vi.fn(async () => {}),
    refresh: vi.fn(),
    ...changes,
  } as FakeOrvelle;
}

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

type Writes = {
  addBlockedDomain: ReturnType<typeof vi.fn<(owner: string, key: CryptoKey, text: string) => Promise<void>>>;
  deleteUnlockEntry: ReturnType<typeof vi.fn<(owner: string, key: CryptoKey, id: string) => Promise<void>>>;
};

function show(orvelle: OrvelleData, writes: Partial<Writes> = {}) {
  const all: Writes = {
    addBlockedDomain: writes.addBlockedDomain ?? vi.fn(async () => {}),
    deleteUnlockEntry: writes.deleteUnlockEntry ?? vi.fn(async () => {}),
  };
  const view = render(<OrvelleScreen orvelle={orvelle} {...all} />);
  const redraw = (next: OrvelleData) => view.rerender(<OrvelleScreen orvelle={next} {...all} />);
  return { ...view, ...all, redraw };
}

/** Lets the screen's pending promise chains land. */
const settle = () => act(async () => {});

const syncButton = () => screen.queryByRole("button", { name: "Synchronizuj" }) as HTMLButtonElement | null;
const confirmButton = () => screen.getByRole("button", { name: "Potwierdź hasło" }) as HTMLButtonElement;
const passwordField = () =>
  screen.getByLabelText("Potwierdź hasło do konta, aby otworzyć Orvelle na tym urządzeniu.") as HTMLInputElement;
const domainField = () => screen.getByRole("textbox", { name: "Domena do zablokowania" }) as HTMLInputElement;
const addButton = () => screen.getByRole("button", { name: "Dodaj" }) as HTMLButtonElement;
const deleteButtons = () => screen.queryAllByRole("button", { name: "Usuń wpis" }) as HTMLButtonElement[];
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const blockedCard = () => screen.getByRole("region", { name: "Zablokowane strony" });
const historyCard = () => screen.getByRole("region", { name: "Historia wejść" });
const hintOf = (card: HTMLElement) => card.querySelector(".card__hint")?.textContent;
const statsText = () =>
  [...document.querySelectorAll(".orvelle-stat")].map(
    (cell) => `${cell.querySelector("dt")!.textContent} ${cell.querySelector("dd")!.textContent}`,
  );
const listedIds = () => [...document.querySelectorAll<HTMLElement>(".orvelle-entry")].map((item) => item.dataset.id);

describe("the orvelle screen's body follows the orvelle state", () => {
  const signInHint = "Zaloguj się do aplikacji, aby otworzyć dane dodatku Orvelle.";
  const inactiveHint = "Zaloguj się na to samo konto w dodatku Orvelle. Statystyki pojawią się po synchronizacji.";
  const legacyHint =
    "Na urządzeniu z dotychczasową historią otwórz ustawienia zaktualizowanego dodatku Orvelle i potwierdź hasło do konta.";
  const loadingText = "Wczytywanie danych Orvelle…";

  const cases: {
    name: string;
    state: Partial<OrvelleData>;
    text: string | null;
    form: boolean;
    data: boolean;
    sync: boolean;
    noBackend?: boolean;
  }[] = [
    {
      name: "no account in a build without a backend",
      state: { owner: null, key: null, snapshot: null, access: "checking" },
      text: NEEDS_ACCOUNT,
      form: false,
      data: false,
      sync: false,
      noBackend: true,
    },
    {
      name: "no account",
      state: { owner: null, key: null, snapshot: null, access: "checking" },
      text: signInHint,
      form: false,
      data: false,
      sync: false,
    },
    // Without an account nothing loads, but a stray flag must not put a loading text under the hint.
    {
      name: "no account, loading",
      state: { owner: null, key: null, snapshot: null, loading: true, access: "checking" },
      text: signInHint,
      form: false,
      data: false,
      sync: false,
    },
    {
      name: "checking",
      state: { key: null, snapshot: null, access: "checking" },
      text: null,
      form: false,
      data: false,
      sync: true,
    },
    {
      name: "checking while loading",
      state: { key: null, snapshot: null, access: "checking", loading: true },
      text: loadingText,
      form: false,
      data: false,
      sync: true,
    },
    {
      name: "inactive",
      state: { key: null, snapshot: null, access: "inactive" },
      text: inactiveHint,
      form: false,
      data: false,
      sync: true,
    },
    {
      name: "inactive while loading",
      state: { key: null, snapshot: null, access: "inactive", loading: true },
      text: inactiveHint,
      form: false,
      data: false,
      sync: true,
    },
    {
      name: "legacy",
      state: { key: null, snapshot: null, access: "legacy" },
      text: legacyHint,
      form: false,
      data: false,
      sync: true,
    },
    {
      name: "password",
      state: { key: null, snapshot: null, access: "password" },
      text: null,
      form: true,
      data: false,
      sync: true,
    },
    { name: "ready", state: {}, text: null, form: false, data: true, sync: true },
    // A failed reload keeps what was shown, whatever the access says.
    {
      name: "snapshot kept through a failed load",
      state: { access: "checking", error: loadFailed },
      text: null,
      form: false,
      data: true,
      sync: true,
    },
  ];

  afterEach(() => useBackendForTests(null));

  it.each(cases)("$name", ({ state, text, form, data, sync, noBackend }) => {
    useBackendForTests(noBackend ? null : { url: "https://project.example.test", key: "sb_publishable_x" });
    const { container } = show(fakeOrvelle(state));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Orvelle");
    expect(container.querySelector(".page-header__subtitle")?.textContent).toBe(
      "Synchronizacja wtyczki przeglądarkowej i statystyki wejść",
    );
    expect(container.querySelector(".orvelle-phone-note")?.textContent).toBe("Dodatek Orvelle na telefon — wkrótce.");
    expect(container.querySelector(".orvelle-status")?.textContent ?? null).toBe(text);
    expect(screen.queryByRole("button", { name: "Potwierdź hasło" }) !== null).toBe(form);
    expect(screen.queryByRole("region", { name: "Historia wejść" }) !== null).toBe(data);
    expect(syncButton() !== null).toBe(sync);
    expect(alertText()).toBe(state.error ?? null);
  });

  it("has the sync button ask for a refresh, and only while nothing runs", () => {
    const orvelle = fakeOrvelle();
    const { redraw } = show(orvelle);
    expect(syncButton()!.textContent).toBe(" Synchronizuj");
    fireEvent.click(syncButton()!);
    expect(orvelle.refresh).toHaveBeenCalledTimes(1);
    redraw({ ...orvelle, loading: true });
    expect(syncButton()!.disabled).toBe(true);
  });

  it("shows how many unlock rows were left out, only when some were", () => {
    const skippedLine = () => document.querySelector(".orvelle-skipped")?.textContent ?? null;
    const { redraw } = show(fakeOrvelle());
    expect(skippedLine()).toBeNull();
    redraw(fakeOrvelle({ snapshot: snapshot({ skipped: 0 }) }));
    expect(skippedLine()).toBeNull();
    redraw(fakeOrvelle({ snapshot: snapshot({ skipped: 3 }) }));
    expect(skippedLine()).toBe("Pominięto wpisy, których nie udało się odczytać: 3.");
  });
});

describe("the password form", () => {
  const waiting = () => fakeOrvelle({ key: null, snapshot: null, access: "password" });

  it("sends the password exactly as typed; a wrong one leaves its message and the field for another try", async () => {
    const orvelle = waiting();
    orvelle.confirmPassword.mockRejectedValueOnce(new Error(wrongPassword));
    show(orvelle);
    expect(passwordField().type).toBe("password");
    expect(passwordField().autocomplete).toBe("current-password");
    expect(confirmButton().disabled).toBe(true);
    // Spaces are part of a password: the button takes them as text.
    fireEvent.input(passwordField(), { target: { value: " " } });
    expect(confirmButton().disabled).toBe(false);

    fireEvent.input(passwordField(), { target: { value: " stare hasło " } });
    fireEvent.click(confirmButton());
    await settle();
    expect(orvelle.confirmPassword).toHaveBeenCalledWith(" stare hasło ");
    expect(alertText()).toBe(wrongPassword);
    expect(passwordField().value).toBe(" stare hasło ");
    expect(confirmButton().disabled).toBe(false);

    fireEvent.input(passwordField(), { target: { value: "nowe hasło" } });
    fireEvent.submit(passwordField().form!);
    await settle();
    expect(orvelle.confirmPassword).toHaveBeenLastCalledWith("nowe hasło");
    expect(alertText()).toBeNull();
    expect(passwordField().value).toBe("");
    // The reload follows from the credential event, not from the screen.
    expect(orvelle.refresh).not.toHaveBeenCalled();
  });

  it("runs once while a confirmation is under way, and not while data loads", async () => {
    const orvelle = waiting();
    const pending = deferred();
    orvelle.confirmPassword.mockReturnValueOnce(pending.promise);
    const { redraw } = show(orvelle);
    fireEvent.input(passwordField(), { target: { value: "hasło" } });
    fireEvent.click(confirmButton());
    fireEvent.submit(passwordField().form!);
    expect(orvelle.confirmPassword).toHaveBeenCalledTimes(1);
    expect(confirmButton().disabled).toBe(true);
    expect(syncButton()!.disabled).toBe(true);
    await act(async () => pending.resolve());
    expect(confirmButton().disabled).toBe(true); // the field was emptied

    redraw({ ...orvelle, loading: true });
    fireEvent.input(passwordField(), { target: { value: "hasło" } });
    expect(passwordField().value).toBe("hasło");
    expect(confirmButton().disabled).toBe(true);
    fireEvent.submit(passwordField().form!);
    await settle();
    expect(orvelle.confirmPassword).toHaveBeenCalledTimes(1);
  });
});

describe("adding a blocked domain", () => {
  it("sends the typed text with the owner and key, empties the field and refreshes", async () => {
    const orvelle = fakeOrvelle();
    const { addBlockedDomain } = show(orvelle);
    fireEvent.input(domainField(), { target: { value: "  HTTPS://Reddit.com/// " } });
    fireEvent.click(addButton());
    await settle();
    expect(addBlockedDomain.mock.calls).toEqual([[owner, key, "  HTTPS://Reddit.com/// "]]);
    expect(domainField().value).toBe("");
    expect(orvelle.refresh).toHaveBeenCalledTimes(1);
    expect(alertText()).toBeNull();
  });

  it("is offered only for a text that is not blank", () => {
    show(fakeOrvelle());
    for (const { name, char, blank } of whiteSpaceCases) {
      fireEvent.input(domainField(), { target: { value: char.repeat(2) } });
      expect(addButton().disabled, name).toBe(blank);
    }
  });

  it("refuses a blank field sent with the Enter key", async () => {
    const { addBlockedDomain } = show(fakeOrvelle());
    fireEvent.input(domainField(), { target: { value: "   " } });
    fireEvent.submit(domainField().form!);
    await settle();
    expect(addBlockedDomain).not.toHaveBeenCalled();
    expect(alertText()).toBeNull();
  });

  const failures: { name: string; error: unknown; text: string; refreshes?: boolean }[] = [
    // The settings changed on another device: the data is read again for the next try.
    { name: "a concurrent change", error: new OrvelleWriteError(addRefused, true), text: addRefused, refreshes: true },
    { name: "a refusal", error: new OrvelleWriteError(addRefused, false), text: addRefused },
    {
      name: "a backend error object",
      error: { message: "new row violates row-level security policy", code: "42501" },
      text: "new row violates row-level security policy",
    },
    { name: "an error without a message", error: new Error(""), text: actionFailed },
    { name: "a bare value", error: "boom", text: actionFailed },
    { name: "nothing at all", error: undefined, text: actionFailed },
  ];

  it.each(failures)("after $name says so, keeps the text and frees the buttons", async ({ error, text, refreshes }) => {
    const orvelle = fakeOrvelle();
    const addBlockedDomain = vi.fn((): Promise<void> => Promise.reject(error));
    show(orvelle, { addBlockedDomain });
    fireEvent.input(domainField(), { target: { value: "reddit.com" } });
    fireEvent.click(addButton());
    await settle();
    expect(alertText()).toBe(text);
    expect(domainField().value).toBe("reddit.com");
    expect(orvelle.refresh).toHaveBeenCalledTimes(refreshes ? 1 : 0);
    expect([addButton(), syncButton()!, ...deleteButtons()].map((button) => button.disabled)).not.toContain(true);

    // The next try starts without the old message.
    addBlockedDomain.mockImplementationOnce(async () => {});
    fireEvent.click(addButton());
    await settle();
    expect(alertText()).toBeNull();
    expect(domainField().value).toBe("");
  });

  // The formats and the platform's cryptography speak English: that goes to the log, the person gets the general line.
  it.each([
    ["a record that does not open", new Error("Invalid encrypted record.")],
    ["a key envelope that does not fit", new Error("Invalid Orvelle key envelope.")],
    [
      "a failed decryption",
      new DOMException("The operation failed for an operation-specific reason", "OperationError"),
    ],
    ["a broken record", new SyntaxError("Unexpected token } in JSON at position 12")],
  ])("after %s shows no English and logs the failure", async (_name, error) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      show(fakeOrvelle(), { addBlockedDomain: vi.fn(() => Promise.reject(error)) });
      fireEvent.input(domainField(), { target: { value: "reddit.com" } });
      fireEvent.click(addButton());
      await settle();
      expect(alertText()).toBe(actionFailed);
      expect(warn).toHaveBeenCalledWith(expect.any(String), error);
      expect(domainField().value).toBe("reddit.com");
    } finally {
      warn.mockRestore();
    }
  });

  it("runs one action at a time: every action button waits, the fields and tabs stay usable", async () => {
    const pending = deferred();
    const orvelle = fakeOrvelle({ snapshot: snapshot({ history: [unlock("2025-01-05T07:00:00")] }) });
    const { addBlockedDomain, deleteUnlockEntry } = show(orvelle, { addBlockedDomain: vi.fn(() => pending.promise) });
    fireEvent.input(domainField(), { target: { value: "reddit.com" } });
    fireEvent.click(addButton());
    fireEvent.submit(domainField().form!);
    fireEvent.click(deleteButtons()[0]);
    expect(addBlockedDomain).toHaveBeenCalledTimes(1);
    expect(deleteUnlockEntry).not.toHaveBeenCalled();
    expect([addButton(), syncButton()!, ...deleteButtons()].map((button) => button.disabled)).toEqual([
      true,
      true,
      true,
    ]);
    fireEvent.click(screen.getByRole("tab", { name: "Wszystko" }));
    expect(screen.getByRole("tab", { name: "Wszystko" }).getAttribute("aria-selected")).toBe("true");
    // Typed while the call ran: the next try, so it stays.
    fireEvent.input(domainField(), { target: { value: "reddit.com/r/poland" } });

    await act(async () => pending.resolve());
    expect(domainField().value).toBe("reddit.com/r/poland");
    expect([addButton(), syncButton()!, ...deleteButtons()].map((button) => button.disabled)).toEqual([
      false,
      false,
      false,
    ]);
  });

  it("takes only the first of two presses that land before the screen redraws", async () => {
    const pending = deferred();
    const orvelle = fakeOrvelle({ snapshot: snapshot({ history: [unlock("2025-01-05T07:00:00")] }) });
    const { addBlockedDomain, deleteUnlockEntry } = show(orvelle, { addBlockedDomain: vi.fn(() => pending.promise) });
    fireEvent.input(domainField(), { target: { value: "reddit.com" } });
    await act(() => {
      addButton().click();
      addButton().click();
      deleteButtons()[0].click();
    });
    expect(addBlockedDomain).toHaveBeenCalledTimes(1);
    expect(deleteUnlockEntry).not.toHaveBeenCalled();
    await act(async () => pending.resolve());
    expect(orvelle.refresh).toHaveBeenCalledTimes(1);
  });

  it("waits while the data loads, and silently does nothing without the key", async () => {
    const orvelle = fakeOrvelle({ loading: true, snapshot: snapshot({ history: [unlock("2025-01-05T07:00:00")] }) });
    const { addBlockedDomain, deleteUnlockEntry, redraw } = show(orvelle);
    fireEvent.input(domainField(), { target: { value: "reddit.com" } });
    expect(domainField().value).toBe("reddit.com");
    expect([addButton(), syncButton()!, ...deleteButtons()].map((button) => button.disabled)).toEqual([
      true,
      true,
      true,
    ]);
    fireEvent.submit(domainField().form!);
    await settle();
    expect(addBlockedDomain).not.toHaveBeenCalled();

    redraw({ ...orvelle, loading: false, key: null });
    fireEvent.click(addButton());
    fireEvent.click(deleteButtons()[0]);
    await settle();
    expect(addBlockedDomain).not.toHaveBeenCalled();
    expect(deleteUnlockEntry).not.toHaveBeenCalled();
    expect(alertText()).toBeNull();
    expect(domainField().value).toBe("reddit.com");
    expect(addButton().disabled).toBe(false);
  });
});

describe("settings the add-on wrote but this device cannot read", () => {
  const notice =
    "Nie udało się odczytać ustawień dodatku Orvelle, więc nie można ich teraz zmieniać. Statystyki poniżej są aktualne.";
  const addUnreadable =
    "Nie można dodać domeny, bo nie udało się odczytać ustawień dodatku Orvelle. Dodaj ją w samym dodatku.";
  const noticeText = () => screen.queryByRole("status")?.textContent ?? null;
  const unreadable = () =>
    fakeOrvelle({
      snapshot: snapshot({
        settings: null,
        settingsUnreadable: true,
        history: [
          unlock("2025-01-05T07:00:00"),
          unlock("2025-01-04T09:00:00", { category: "NEED" }),
          unlock("2025-01-03T09:00:00", { kind: "SETTINGS_UNLOCK" }),
        ],
      }),
    });

  it("says so calmly, still counts and lists the unlocks, and claims no empty list", () => {
    show(unreadable());
    expect(noticeText()).toBe(notice);
    expect(alertText()).toBeNull();
    expect(statsText()).toEqual(["Nuda 1 50%", "Ruminacja 0 0%", "Potrzeba 1 50%", "Inne 0 0%"]);
    expect(listedIds()).toHaveLength(3);
    expect(hintOf(historyCard())).toBe("3 wpisów");
    expect(hintOf(blockedCard())).toBeUndefined();
    expect(blockedCard().querySelector(".orvelle-chips, .orvelle-empty")).toBeNull();
    expect(deleteButtons().map((button) => button.disabled)).toEqual([false, false, false]);
  });

  it("refuses to add a domain without calling the backend; readable settings again take it", async () => {
    const orvelle = unreadable();
    const { addBlockedDomain, redraw } = show(orvelle);
    fireEvent.input(domainField(), { target: { value: "reddit.com" } });
    fireEvent.click(addButton());
    await settle();
    expect(addBlockedDomain).not.toHaveBeenCalled();
    expect(orvelle.refresh).not.toHaveBeenCalled();
    expect(alertText()).toBe(addUnreadable);
    expect(domainField().value).toBe("reddit.com");
    expect(addButton().disabled).toBe(false);

    // The add-on wrote the settings anew: the notice goes and adding works.
    redraw(fakeOrvelle({ snapshot: snapshot() }));
    expect(noticeText()).toBeNull();
    fireEvent.click(addButton());
    await settle();
    expect(addBlockedDomain.mock.calls).toEqual([[owner, key, "reddit.com"]]);
    expect(alertText()).toBeNull();
  });
});

describe("deleting an unlock entry", () => {
  const history = [unlock("2025-01-05T07:00:00"), unlock("2025-01-04T07:00:00")];
  const partWay = (text: string) => new OrvelleWriteError(text, true);
  const refused = (text: string) => new OrvelleWriteError(text, false);

  const cases: { name: string; error?: unknown; refreshes: boolean; text: string | null }[] = [
    { name: "done", refreshes: true, text: null },
    // The tombstone already hides the entry everywhere: the list must catch up even though the call failed.
    {
      name: "tombstone written, row kept",
      error: partWay("permission denied for table unlock_history"),
      refreshes: true,
      text: "permission denied for table unlock_history",
    },
    {
      name: "tombstone written, row kept, no backend text",
      error: partWay(deleteFailed),
      refreshes: true,
      text: deleteFailed,
    },
    { name: "refused outright", error: refused("JWT expired"), refreshes: false, text: "JWT expired" },
    { name: "refused outright, no backend text", error: refused(deleteFailed), refreshes: false, text: deleteFailed },
    // Only the write's own error says the backend moved; a look-alike flag on another error does not.
    {
      name: "another error carrying a refresh flag",
      error: Object.assign(new Error("JWT expired"), { refresh: true }),
      refreshes: false,
      text: "JWT expired",
    },
    {
      name: "a backend error object that only names its status",
      error: { message: "JWT expired", status: 401 },
      refreshes: false,
      text: "JWT expired",
    },
    { name: "failed without a word", error: {}, refreshes: false, text: actionFailed },
  ];

  it.each(cases)("$name", async ({ error, refreshes, text }) => {
    const orvelle = fakeOrvelle({ snapshot: snapshot({ history }) });
    const deleteUnlockEntry = vi.fn(() => (error === undefined ? Promise.resolve() : Promise.reject(error)));
    show(orvelle, { deleteUnlockEntry });
    expect(listedIds()).toEqual([history[0].id, history[1].id]);
    fireEvent.click(deleteButtons()[1]);
    await settle();
    expect(deleteUnlockEntry.mock.calls).toEqual([[owner, key, history[1].id]]);
    expect(orvelle.refresh).toHaveBeenCalledTimes(refreshes ? 1 : 0);
    expect(alertText()).toBe(text);
    expect(deleteButtons().map((button) => button.disabled)).toEqual([false, false]);
    expect(deleteButtons()[0].title).toBe("Usuń wpis");
  });

  it("leaves the screen quietly when it goes away mid-call, and still refreshes the shared state", async () => {
    const pending = deferred();
    const orvelle = fakeOrvelle({ snapshot: snapshot({ history }) });
    const warn = vi.spyOn(console, "error").mockImplementation(() => {});
    const { unmount } = show(orvelle, { deleteUnlockEntry: vi.fn(() => pending.promise) });
    fireEvent.click(deleteButtons()[0]);
    unmount();
    await act(async () => pending.resolve());
    expect(orvelle.refresh).toHaveBeenCalledTimes(1);
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });
});

describe("the error line", () => {
  it("shows an action's failure before the load's, and the load's once a later action succeeds", async () => {
    const orvelle = fakeOrvelle({ error: loadFailed });
    const addBlockedDomain = vi.fn().mockRejectedValueOnce(new Error(addRefused)).mockResolvedValueOnce(undefined);
    show(orvelle, { addBlockedDomain });
    expect(alertText()).toBe(loadFailed);
    fireEvent.input(domainField(), { target: { value: "reddit.com" } });
    fireEvent.click(addButton());
    await settle();
    expect(alertText()).toBe(addRefused);
    fireEvent.click(addButton());
    await settle();
    expect(alertText()).toBe(loadFailed);
  });

  it("keeps the previous data in view when a reload fails", () => {
    const shown = snapshot({ history: [unlock("2025-01-05T07:00:00")] });
    const orvelle = fakeOrvelle({ snapshot: shown });
    const { redraw } = show(orvelle);
    redraw({ ...orvelle, loading: true });
    redraw({ ...orvelle, loading: false, error: loadFailed });
    expect(alertText()).toBe(loadFailed);
    expect(within(blockedCard()).getByText("youtube.com")).toBeTruthy();
    expect(screen.getByText("Orvelle połączony · ostatnia synchronizacja o 07:05")).toBeTruthy();
    expect(addButton().disabled).toBe(true); // blank field
    fireEvent.input(domainField(), { target: { value: "x.pl" } });
    expect(addButton().disabled).toBe(false);
  });
});

describe("the data view", () => {
  it("lists the blocked domains in their order, with the count and the empty text", () => {
    const { redraw } = show(fakeOrvelle());
    expect(hintOf(blockedCard())).toBe("1 domen");
    redraw(
      fakeOrvelle({
        snapshot: snapshot({ settings: { ...snapshot().settings!, blocked: ["b.pl", "A.pl/x", "b.pl/"] } }),
      }),
    );
    expect(hintOf(blockedCard())).toBe("3 domen");
    expect([...blockedCard().querySelectorAll(".orvelle-chip")].map((chip) => chip.textContent)).toEqual([
      "b.pl",
      "A.pl/x",
      "b.pl/",
    ]);
    for (const settings of [null, { ...snapshot().settings!, blocked: [] }]) {
      redraw(fakeOrvelle({ snapshot: snapshot({ settings }) }));
      expect(hintOf(blockedCard())).toBe("0 domen");
      expect(
        within(blockedCard()).getByText(
          /^Brak zsynchronizowanych stron — dodaj domenę tutaj albo kliknij „Synchronizuj teraz” we wtyczce\.$/,
        ),
      ).toBeTruthy();
    }
    expect(domainField().placeholder).toMatch(/^Dodaj stronę \(np\. .+\)…$/);
  });

  it("describes each unlock by its kind, rule, length, moment and reason", () => {
    const site = unlock("2025-01-05T07:05:09", {
      category: "RUMINATION",
      rule: "x.com/home",
      durationMinutes: 5,
      reason: "Odruch",
    });
    const panel = unlock("2025-01-05T07:04:00", {
      category: "OTHER",
      kind: "SETTINGS_UNLOCK",
      rule: "*",
      reason: "Chcę dodać stronę",
    });
    const other = unlock("2025-01-04T23:00:00", { category: "NEED", durationMinutes: 30 });
    show(fakeOrvelle({ snapshot: snapshot({ history: [site, panel, other] }) }));
    const lines = [...historyCard().querySelectorAll(".orvelle-entry")].map((item) =>
      [...item.querySelectorAll(".orvelle-entry__line > span, .orvelle-entry__reason")].map((part) => part.textContent),
    );
    expect(lines).toEqual([
      ["Ruminacja / Impuls", "x.com/home (5 min)", "5.01.2025, 07:05:09", "Odruch"],
      ["Zmiana ustawień", "Panel opcji", "5.01.2025, 07:04:00", "Chcę dodać stronę"],
      ["Potrzeba / Cel", "youtube.com (30 min)", "4.01.2025, 23:00:00", "Chciałam tylko sprawdzić jedną rzecz"],
    ]);
    const tones = [...historyCard().querySelectorAll(".orvelle-entry__label")].map((label) => label.className);
    expect(tones).toEqual([
      "orvelle-entry__label orvelle-tone--rumination",
      "orvelle-entry__label orvelle-tone--other",
      "orvelle-entry__label orvelle-tone--need",
    ]);
  });

  it("gives the sync time as two-digit hours and minutes", () => {
    const { redraw } = show(fakeOrvelle({ snapshot: snapshot({ syncedAt: local("2025-07-01T00:00:59") }) }));
    expect(screen.getByText("Orvelle połączony · ostatnia synchronizacja o 00:00")).toBeTruthy();
    redraw(fakeOrvelle({ snapshot: snapshot({ syncedAt: local("2025-07-01T23:59:00") }) }));
    expect(screen.getByText("Orvelle połączony · ostatnia synchronizacja o 23:59")).toBeTruthy();
  });
});

describe("unlock statistics by period", () => {
  const categories = (...list: UnlockEntry["category"][]) =>
    list.map((category, i) => unlock(`2025-01-05T0${i % 10}:00:00`, { category }));

  const shares: { name: string; history: UnlockEntry[]; stats: string[] }[] = [
    { name: "nothing", history: [], stats: ["Nuda 0 0%", "Ruminacja 0 0%", "Potrzeba 0 0%", "Inne 0 0%"] },
    {
      name: "2 of 3 and 1 of 3",
      history: categories("NEED", "NEED", "OTHER"),
      stats: ["Nuda 0 0%", "Ruminacja 0 0%", "Potrzeba 2 67%", "Inne 1 33%"],
    },
    {
      name: "1 of 8 rounds its half up",
      history: categories("BOREDOM", "RUMINATION", ...Array<"OTHER">(6).fill("OTHER")),
      stats: ["Nuda 1 13%", "Ruminacja 1 13%", "Potrzeba 0 0%", "Inne 6 75%"],
    },
    {
      name: "three equal thirds are not evened out",
      history: categories("BOREDOM", "RUMINATION", "NEED"),
      stats: ["Nuda 1 33%", "Ruminacja 1 33%", "Potrzeba 1 33%", "Inne 0 0%"],
    },
    {
      name: "settings unlocks are listed, never counted",
      history: [
        ...categories("BOREDOM"),
        unlock("2025-01-05T09:00:00", { kind: "SETTINGS_UNLOCK", category: "OTHER" }),
      ],
      stats: ["Nuda 1 100%", "Ruminacja 0 0%", "Potrzeba 0 0%", "Inne 0 0%"],
    },
  ];

  it.each(shares)("shares: $name", ({ history, stats }) => {
    show(fakeOrvelle({ snapshot: snapshot({ history }) }));
    expect(statsText()).toEqual(stats);
    expect(hintOf(historyCard())).toBe(`${history.length} wpisów`);
    expect(screen.queryByText("Brak zapisanych odblokowań w wybranym okresie.") !== null).toBe(history.length === 0);
  });

  // Monday 31 March 2025, the day after the clocks went forward; March ended on the Monday.
  const history = [
    unlock("2025-04-01T00:00:00", { category: "NEED" }), // Tuesday, first of April
    unlock("2025-03-31T23:59:59", { category: "OTHER" }),
    unlock("2025-03-31T00:00:00", { category: "RUMINATION" }), // Monday's first moment
    unlock("2025-03-31T00:00:00", { kind: "SETTINGS_UNLOCK", category: "OTHER" }),
    unlock("2025-03-30T23:59:59", { category: "BOREDOM" }), // Sunday, after the clock change
    unlock("2025-03-01T00:00:00", { category: "BOREDOM" }),
    unlock("2025-02-28T23:59:59", { category: "NEED" }),
  ];
  const [tuesday, mondayNight, mondayStart, panel, sunday, marchFirst, february] = history.map((entry) => entry.id);

  const periods: { now: string; tab: string; ids: string[]; stats: string[] }[] = [
    {
      now: "2025-03-31T23:59:59",
      tab: "Dzisiaj",
      ids: [tuesday, mondayNight, mondayStart, panel],
      stats: ["Nuda 0 0%", "Ruminacja 1 33%", "Potrzeba 1 33%", "Inne 1 33%"],
    },
    {
      now: "2025-03-31T23:59:59",
      tab: "Tydzień",
      ids: [tuesday, mondayNight, mondayStart, panel],
      stats: ["Nuda 0 0%", "Ruminacja 1 33%", "Potrzeba 1 33%", "Inne 1 33%"],
    },
    {
      now: "2025-03-31T23:59:59",
      tab: "Miesiąc",
      ids: [tuesday, mondayNight, mondayStart, panel, sunday, marchFirst],
      stats: ["Nuda 2 40%", "Ruminacja 1 20%", "Potrzeba 1 20%", "Inne 1 20%"],
    },
    {
      now: "2025-03-31T23:59:59",
      tab: "Wszystko",
      ids: history.map((entry) => entry.id),
      stats: ["Nuda 2 33%", "Ruminacja 1 17%", "Potrzeba 2 33%", "Inne 1 17%"],
    },
    {
      now: "2025-03-30T23:59:59",
      tab: "Dzisiaj",
      ids: [tuesday, mondayNight, mondayStart, panel, sunday],
      stats: ["Nuda 1 25%", "Ruminacja 1 25%", "Potrzeba 1 25%", "Inne 1 25%"],
    },
    // Sunday still belongs to the week that began on Monday the 24th.
    {
      now: "2025-03-30T23:59:59",
      tab: "Tydzień",
      ids: [tuesday, mondayNight, mondayStart, panel, sunday],
      stats: ["Nuda 1 25%", "Ruminacja 1 25%", "Potrzeba 1 25%", "Inne 1 25%"],
    },
    {
      now: "2025-04-01T00:00:00",
      tab: "Dzisiaj",
      ids: [tuesday],
      stats: ["Nuda 0 0%", "Ruminacja 0 0%", "Potrzeba 1 100%", "Inne 0 0%"],
    },
    {
      now: "2025-04-01T00:00:00",
      tab: "Miesiąc",
      ids: [tuesday],
      stats: ["Nuda 0 0%", "Ruminacja 0 0%", "Potrzeba 1 100%", "Inne 0 0%"],
    },
    {
      now: "2025-04-01T00:00:00",
      tab: "Tydzień",
      ids: [tuesday, mondayNight, mondayStart, panel],
      stats: ["Nuda 0 0%", "Ruminacja 1 33%", "Potrzeba 1 33%", "Inne 1 33%"],
    },
  ];

  it.each(periods)("at $now, $tab", ({ now, tab, ids, stats }) => {
    vi.setSystemTime(local(now));
    show(fakeOrvelle({ snapshot: snapshot({ history }) }));
    fireEvent.click(screen.getByRole("tab", { name: tab }));
    expect(listedIds()).toEqual(ids);
    expect(statsText()).toEqual(stats);
    expect(hintOf(historyCard())).toBe(`${ids.length} wpisów`);
  });

  it("starts on the week, and takes the period's start afresh at each redraw", () => {
    vi.setSystemTime(local("2025-03-30T23:59:00"));
    const orvelle = fakeOrvelle({ snapshot: snapshot({ history }) });
    const { redraw } = show(orvelle);
    expect(screen.getByRole("tab", { name: "Tydzień" }).getAttribute("aria-selected")).toBe("true");
    expect(listedIds()).toContain(sunday);

    // Midnight passes with the screen open; the next refresh draws the new week.
    vi.setSystemTime(local("2025-03-31T00:00:01"));
    redraw({ ...orvelle, loading: true });
    expect(listedIds()).not.toContain(sunday);
    expect(hintOf(historyCard())).toBe("4 wpisów");
  });

  it("goes back to the week on every visit", () => {
    show(fakeOrvelle());
    fireEvent.click(screen.getByRole("tab", { name: "Dzisiaj" }));
    cleanup();
    show(fakeOrvelle());
    expect(screen.getByRole("tab", { name: "Tydzień" }).getAttribute("aria-selected")).toBe("true");
  });
});
