// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "../../store/testing/dom";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session } from "../session";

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

function sessionOf(id: string, email = `${id}@example.com`): Session {
  return { access_token: "token", user: { id, email } } as unknown as Session;
}

const reload = vi.fn();

beforeEach(() => {
  localStorage.clear();
  useLocalJournalForTests(null);
  reload.mockReset();
  vi.spyOn(location, "reload").mockImplementation(reload);
  restoreSession.mockReset().mockResolvedValue(null);
  signInOrSignUp.mockReset();
  signOut.mockReset().mockResolvedValue();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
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
    expect(screen.getByText("Dziennik lokalny")).toBeTruthy();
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
    await act(async () => answer(sessionOf("u1")));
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
    ["the backend's own message", new Error("Invalid login credentials"), "Invalid login credentials"],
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
    if (stored !== null) localStorage.setItem("stillwren.online-journal.u1", stored);
    restoreSession.mockResolvedValue(sessionOf("u1", "ala@example.com"));
    render(<Gate journal={journal} />);
    await settle();
    expect(screen.getByText(/Na koncie ala@example.com możesz zapisywać/)).toBeTruthy();
    expect(note()).toBeNull();
    await click(button("Zgadzam się i otwieram dziennik online"));
    expect(localStorage.getItem("stillwren.online-journal.u1")).toBe("yes");
    expect(note()?.dataset.owner).toBe("u1");
    expect(screen.getByText("ala@example.com")).toBeTruthy();
    expect(button("Wyloguj się")).toBeTruthy();
  });

  it("a user who consented on this device goes straight to the journal; another user is asked", async () => {
    localStorage.setItem("stillwren.online-journal.u1", "yes");
    restoreSession.mockResolvedValue(sessionOf("u2"));
    render(<Gate journal={journal} />);
    await settle();
    expect(screen.getByRole("heading", { name: "Dziennik online" })).toBeTruthy();
    cleanup();
    useLocalJournalForTests(null);
    restoreSession.mockResolvedValue(sessionOf("u1"));
    render(<Gate journal={journal} />);
    await settle();
    expect(note()?.dataset.owner).toBe("u1");
  });

  it("sign-out from the consent screen calls signOut; a failure says so and stays", async () => {
    restoreSession.mockResolvedValue(sessionOf("u1"));
    signOut.mockRejectedValueOnce(new Error("storage"));
    render(<Gate journal={journal} />);
    await settle();
    await click(button("Wyloguj się"));
    expect(signOut).toHaveBeenCalledWith(expect.objectContaining({ user: expect.objectContaining({ id: "u1" }) }));
    expect(screen.getByRole("alert").textContent).toBe("Nie udało się wylogować. Sprawdź połączenie.");
    expect(button("Wyloguj się").disabled).toBe(false);
  });
});

describe("a session that ends while the online journal is shown", () => {
  async function openOnline() {
    localStorage.setItem("stillwren.online-journal.u1", "yes");
    restoreSession.mockResolvedValue(sessionOf("u1"));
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
    signInOrSignUp.mockResolvedValue(sessionOf("u1"));
    await type(emailField(), "u1@example.com");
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
        localStorage.setItem("stillwren.online-journal.u2", "yes");
        await act(async () => feed!(sessionOf("u2")));
      },
    ],
  ])("%s reloads the page instead of swapping the journal in place", async (_case, act2) => {
    await openOnline();
    await act2();
    // Later redraws while the page goes do not reload it again.
    localStorage.setItem("stillwren.online-journal.u2", "yes");
    await act(async () => feed!(sessionOf("u2")));
    await act(async () => feed!(sessionOf("u2", "inny@example.com")));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("token renewals of the same user change nothing", async () => {
    localStorage.setItem("stillwren.online-journal.u1", "yes");
    restoreSession.mockResolvedValue(sessionOf("u1"));
    render(<Gate journal={journal} />);
    await settle();
    await type(note()!, "tekst");
    await act(async () => feed!(sessionOf("u1")));
    expect(note()?.value).toBe("tekst");
    expect(screen.queryByPlaceholderText("E-mail")).toBeNull();
  });

  it("the local journal stays as it is when a session appears or ends", async () => {
    render(<Gate journal={journal} />);
    await settle();
    await click(button("Korzystaj bez konta"));
    await type(note()!, "lokalnie");
    await act(async () => feed!(sessionOf("u1")));
    await act(async () => feed!(null));
    expect(note()?.value).toBe("lokalnie");
    expect(note()?.dataset.owner).toBe("guest");
    expect(reload).not.toHaveBeenCalled();
  });
});
