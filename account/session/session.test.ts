// @vitest-environment happy-dom
// The account session with the real backend client, its network answered by a fake backend.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, sessionBody } from "./testing/fakeBackend";

const rememberPassword = vi.fn(async (_password: string, _session: unknown) => {});
const forgetWrappingKey = vi.fn(async (_session: unknown) => {});
const forgetOtherWrappingKeys = vi.fn(async (_session: unknown) => {});
vi.mock("../keys", () => ({
  rememberPassword: (p: string, s: unknown) => rememberPassword(p, s),
  forgetWrappingKey: (s: unknown) => forgetWrappingKey(s),
  forgetOtherWrappingKeys: (s: unknown) => forgetOtherWrappingKeys(s),
}));

const { SESSION_STORAGE_KEY, useBackendForTests } = await import("./backendClient");
const session = await import("./session");
const {
  HANDOFF_KEY,
  NO_BACKEND_ERROR,
  NO_CONNECTION_ERROR,
  restoreSession,
  signInOrSignUp,
  signOut,
  onSessionChange,
  currentSession,
} = session;

let backend: FakeBackend;
const reload = vi.fn();

beforeEach(() => {
  localStorage.clear();
  backend = new FakeBackend();
  useBackendForTests({ url: backend.url, key: backend.key, fetch: backend.fetch });
  session.forgetRestoreForTests();
  reload.mockReset();
  vi.spyOn(location, "reload").mockImplementation(reload);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  rememberPassword.mockClear();
  forgetWrappingKey.mockClear();
  forgetOtherWrappingKeys.mockClear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** A session the client stored in an earlier page. */
function storeSession(account: { id: string; email: string }) {
  localStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify(sessionBody(account)));
}

const handOff = (value: unknown) =>
  localStorage.setItem(HANDOFF_KEY, typeof value === "string" ? value : JSON.stringify(value));
const tokensOf = (account: { id: string; email: string }) => {
  const body = sessionBody(account);
  return { accessToken: body.access_token, refreshToken: body.refresh_token };
};

describe("restoreSession", () => {
  it("with nothing stored gives none and sends nothing", async () => {
    expect(await restoreSession(true)).toBeNull();
    expect(backend.requests).toEqual([]);
  });

  it("gives the session stored by an earlier page", async () => {
    const ala = backend.addAccount("ala@example.com", "sekret1");
    storeSession(ala);
    const restored = await restoreSession(false);
    expect(restored?.user.id).toBe(ala.id);
    expect(restored?.user.email).toBe("ala@example.com");
  });

  it("keeps only the restored session's orvelle key, and none without a session", async () => {
    const ala = backend.addAccount("ala@example.com", "sekret1");
    storeSession(ala);
    const restored = await restoreSession(false);
    expect(forgetOtherWrappingKeys).toHaveBeenCalledExactlyOnceWith(restored);
    session.forgetRestoreForTests();
    localStorage.clear();
    await restoreSession(false);
    expect(forgetOtherWrappingKeys).toHaveBeenLastCalledWith(null);
  });

  it.each([
    [
      "outside the host, a hand-off value is not used",
      false,
      () => tokensOf(backend.addAccount("a@x.pl", "123456")),
      false,
    ],
    ["a hand-off value that is not JSON is dropped", true, () => "{accessToken:", false],
    ["a hand-off value with one token only is dropped", true, () => ({ accessToken: "abc", refreshToken: "" }), false],
    ["a hand-off value of the wrong shape is dropped", true, () => [1, 2], false],
    ["a stored session wins over a hand-off value", true, () => tokensOf(backend.addAccount("b@x.pl", "123456")), true],
  ])("%s, and it is removed", async (_case, hosted, value, withStored) => {
    const stored = backend.addAccount("stored@example.com", "123456");
    if (withStored) storeSession(stored);
    handOff(value());
    const restored = await restoreSession(hosted);
    expect(restored?.user.id ?? null).toBe(withStored ? stored.id : null);
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
    // Nothing was tried with the handed-over tokens.
    expect(backend.sent("/auth/v1/user")).toEqual([]);
    expect(backend.sent("/auth/v1/token")).toEqual([]);
  });

  it("inside the host a valid hand-off value becomes the session and is removed", async () => {
    const ala = backend.addAccount("ala@example.com", "sekret1");
    handOff(tokensOf(ala));
    const restored = await restoreSession(true);
    expect(restored?.user.id).toBe(ala.id);
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
    expect(localStorage.getItem(SESSION_STORAGE_KEY)).not.toBeNull();
  });

  it.each([400, 401, 403])("a hand-off value refused with %i counts as no session and is removed", async (status) => {
    const ala = backend.addAccount("ala@example.com", "sekret1");
    backend.userAnswer = () => ({ status, body: { code: status, msg: "refused" } });
    handOff(tokensOf(ala));
    expect(await restoreSession(true)).toBeNull();
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
  });

  it("without a connection the restore fails, keeps the hand-off value, and the next call tries again", async () => {
    const ala = backend.addAccount("ala@example.com", "sekret1");
    const value = JSON.stringify(tokensOf(ala));
    handOff(value);
    backend.offline = true;
    await expect(restoreSession(true)).rejects.toBeTruthy();
    expect(localStorage.getItem(HANDOFF_KEY)).toBe(value);
    backend.offline = false;
    const restored = await restoreSession(true);
    expect(restored?.user.id).toBe(ala.id);
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
  });

  it("a server error on the hand-off value fails the restore and drops the value", async () => {
    const ala = backend.addAccount("ala@example.com", "sekret1");
    backend.userAnswer = () => ({ status: 500, body: { code: 500, msg: "internal" } });
    handOff(tokensOf(ala));
    await expect(restoreSession(true)).rejects.toBeTruthy();
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
  });

  it("a successful restore is shared by every later call", async () => {
    const ala = backend.addAccount("ala@example.com", "sekret1");
    handOff(tokensOf(ala));
    const [first, second] = await Promise.all([restoreSession(true), restoreSession(true)]);
    const third = await restoreSession(true);
    expect(second).toBe(first);
    expect(third).toBe(first);
    expect(backend.sent("/auth/v1/user")).toHaveLength(1);
  });
});

describe("without a backend configured", () => {
  beforeEach(() => useBackendForTests(null));

  it("there is no session, the hand-off value goes, and sign-in says plainly that it is not available", async () => {
    handOff({ accessToken: "a", refreshToken: "b" });
    expect(await restoreSession(true)).toBeNull();
    expect(localStorage.getItem(HANDOFF_KEY)).toBeNull();
    expect(await currentSession()).toBeNull();
    await expect(signInOrSignUp("ala@example.com", "sekret1", false)).rejects.toThrow(NO_BACKEND_ERROR);
    await expect(signInOrSignUp("ala@example.com", "sekret1", true)).rejects.toThrow(NO_BACKEND_ERROR);
  });
});

describe("signInOrSignUp", () => {
  it("sends the address trimmed and the password as typed, and remembers the password for orvelle", async () => {
    backend.addAccount("ala@example.com", "  sekret z odstępem ");
    const signedIn = await signInOrSignUp("  ala@example.com\t", "  sekret z odstępem ", false);
    expect(signedIn?.user.email).toBe("ala@example.com");
    const [request] = backend.sent("/auth/v1/token");
    expect(request.search).toBe("?grant_type=password");
    expect(request.body).toMatchObject({ email: "ala@example.com", password: "  sekret z odstępem " });
    expect(request.headers.apikey).toBe(backend.key);
    expect(rememberPassword).toHaveBeenCalledWith("  sekret z odstępem ", signedIn);
  });

  it.each([
    ["wrong credentials", "zle", false, "Nieprawidłowy adres e-mail lub hasło."],
    ["an address already registered", "sekret1", true, "Konto z tym adresem e-mail już istnieje. Zaloguj się."],
  ])("says %s in Polish", async (_case, password, create, polish) => {
    backend.addAccount("ala@example.com", "sekret1");
    await expect(signInOrSignUp("ala@example.com", password, create)).rejects.toThrow(polish);
    expect(rememberPassword).not.toHaveBeenCalled();
  });

  it.each([
    [
      { code: "weak_password", message: "Password should be at least 6 characters." },
      "Hasło musi mieć co najmniej 6 znaków.",
    ],
    [{ code: "", message: "Password should be at least 6 characters." }, "Hasło musi mieć co najmniej 6 znaków."],
    [{ code: "invalid_credentials", message: "whatever" }, "Nieprawidłowy adres e-mail lub hasło."],
    [
      { code: "email_not_confirmed", message: "Email not confirmed" },
      "Adres e-mail nie jest jeszcze potwierdzony. Sprawdź skrzynkę.",
    ],
    [
      { code: "unexpected_failure", message: "Database error saving new user" },
      "Serwer konta nie przyjął logowania. Spróbuj ponownie później.",
    ],
  ])("turns %o into Polish and never shows the English text", (error, polish) => {
    const warn = vi.mocked(console.warn);
    warn.mockClear();
    const failure = Object.assign(new Error(error.message), { status: 400, code: error.code });
    expect(session.signInError(failure, false).message).toBe(polish);
    // Only an unknown text is logged, so it can be added here later.
    expect(warn.mock.calls.length > 0).toBe(polish.startsWith("Serwer"));
  });

  it("an unknown refusal of a sign-up says that the account was not made", () => {
    const failure = Object.assign(new Error("Signups not allowed for this instance"), { status: 422 });
    expect(session.signInError(failure, true).message).toBe(
      "Serwer konta nie założył konta. Spróbuj ponownie później.",
    );
  });

  it("says in Polish when the backend cannot be reached", async () => {
    backend.offline = true;
    await expect(signInOrSignUp("ala@example.com", "sekret1", false)).rejects.toThrow(NO_CONNECTION_ERROR);
  });

  it("a sign-up gives the session, or none while the address waits for confirmation", async () => {
    const signedUp = await signInOrSignUp("nowa@example.com", "sekret1", true);
    expect(signedUp?.user.email).toBe("nowa@example.com");
    backend.confirmEmail = true;
    expect(await signInOrSignUp("druga@example.com", "sekret1", true)).toBeNull();
    expect(rememberPassword).toHaveBeenCalledTimes(1);
  });

  it("a failure to keep the orvelle key does not fail the sign-in", async () => {
    backend.addAccount("ala@example.com", "sekret1");
    rememberPassword.mockRejectedValueOnce(new Error("no IndexedDB"));
    expect((await signInOrSignUp("ala@example.com", "sekret1", false))?.user.email).toBe("ala@example.com");
  });

  it("the session feed reports the new session, but not the start-up event", async () => {
    backend.addAccount("ala@example.com", "sekret1");
    const seen: (string | null)[] = [];
    const stop = onSessionChange((s) => seen.push(s?.user.email ?? null));
    await signInOrSignUp("ala@example.com", "sekret1", false);
    await vi.waitFor(() => expect(seen).toEqual(["ala@example.com"]));
    stop();
  });
});

describe("signOut", () => {
  async function signedIn() {
    backend.addAccount("ala@example.com", "sekret1");
    const s = (await signInOrSignUp("ala@example.com", "sekret1", false))!;
    localStorage.setItem(`stillwren.online-journal.${s.user.id}`, "yes");
    localStorage.setItem("stillwren.online-journal.someone-else", "yes");
    return s;
  }

  it.each([
    ["with a connection", false],
    ["without one", true],
  ])("%s ends the session here, forgets the orvelle key and the consent, and reloads", async (_case, offline) => {
    const s = await signedIn();
    backend.offline = offline;
    await signOut(s);
    expect(backend.sent("/auth/v1/logout").at(-1)?.search).toBe("?scope=local");
    expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBeNull();
    expect(localStorage.getItem(`stillwren.online-journal.${s.user.id}`)).toBeNull();
    expect(localStorage.getItem("stillwren.online-journal.someone-else")).toBe("yes");
    expect(forgetWrappingKey).toHaveBeenCalledWith(s);
    // The client's own sign-out event drops every remembered key.
    if (!offline) await vi.waitFor(() => expect(forgetOtherWrappingKeys).toHaveBeenLastCalledWith(null));
    expect(reload).toHaveBeenCalledTimes(1);
    // The next page finds no session.
    session.forgetRestoreForTests();
    useBackendForTests({ url: backend.url, key: backend.key, fetch: backend.fetch });
    backend.offline = false;
    expect(await restoreSession(false)).toBeNull();
  });
});
