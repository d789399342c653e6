// The account session: restored once per page, signed in, signed out, and every later
// change passed on to whoever listens.
import type { Session } from "@supabase/supabase-js";
import { backendClient, backendConfigured, hasStoredSession, subscribeToAuthEvents } from "./backendClient";
import { removeConsent } from "./consent";
import { within } from "./within";
import { dropStoredSession } from "./renewal";
import { forgetOtherWrappingKeys, forgetWrappingKey, rememberPassword } from "../keys";

export type { Session };

/** A session handed over from elsewhere: `{ accessToken, refreshToken }` as JSON text. */
export const HANDOFF_KEY = "stillwren.orvelle.session";

export const NO_BACKEND_ERROR = "Logowanie nie jest dostępne w tej wersji programu. Możesz korzystać bez konta.";
export const NO_CONNECTION_ERROR = "Nie udało się połączyć z serwerem konta. Sprawdź połączenie.";
export const WRONG_CREDENTIALS = "Nieprawidłowy adres e-mail lub hasło.";
export const SHORT_PASSWORD = "Hasło musi mieć co najmniej 6 znaków.";
export const ALREADY_REGISTERED = "Konto z tym adresem e-mail już istnieje. Zaloguj się.";
export const NOT_CONFIRMED = "Adres e-mail nie jest jeszcze potwierdzony. Sprawdź skrzynkę.";
export const TOO_MANY_ATTEMPTS = "Zbyt wiele prób. Odczekaj chwilę i spróbuj ponownie.";
export const SIGN_IN_REFUSED = "Serwer konta nie przyjął logowania. Spróbuj ponownie później.";
export const SIGN_UP_REFUSED = "Serwer konta nie założył konta. Spróbuj ponownie później.";

/** How long a sign-out waits for the server before it ends the session here all the same. */
const SIGN_OUT_WAIT_MS = 3_000;

/** An error as the backend client reports it: a numeric status where there was an answer. */
type BackendError = Error & { status?: unknown; code?: unknown };

function statusOf(error: BackendError): number {
  return typeof error.status === "number" ? error.status : 0;
}

function removeHandOff(): void {
  try {
    localStorage.removeItem(HANDOFF_KEY);
  } catch {
    // Nothing to remove where storage is unavailable.
  }
}

function readHandOff(): string | null {
  try {
    return localStorage.getItem(HANDOFF_KEY);
  } catch {
    return null;
  }
}

function handOffTokens(text: string): { access_token: string; refresh_token: string } | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { accessToken, refreshToken } = value as Record<string, unknown>;
  if (typeof accessToken !== "string" || typeof refreshToken !== "string") return null;
  if (accessToken === "" || refreshToken === "") return null;
  return { access_token: accessToken, refresh_token: refreshToken };
}

async function restoreOnce(hosted: boolean): Promise<Session | null> {
  const session = await restoredSession(hosted);
  // Keys of sessions that ended elsewhere (expired, signed out on another device) go now.
  if (backendConfigured()) await forgetOtherWrappingKeys(session);
  return session;
}

async function restoredSession(hosted: boolean): Promise<Session | null> {
  const handOff = hosted ? readHandOff() : null;
  // Without a backend, or with nothing stored to restore, there is no session and no
  // reason to load the client.
  const pending = handOff !== null || hasStoredSession() ? backendClient() : null;
  if (!pending) {
    removeHandOff();
    return null;
  }
  const auth = (await pending).auth;
  const stored = await auth.getSession();
  if (stored.error) throw stored.error;
  if (handOff !== null && !stored.data.session) {
    const tokens = handOffTokens(handOff);
    if (tokens) {
      const handed = await auth.setSession(tokens);
      if (handed.error) {
        const status = statusOf(handed.error);
        if (status === 400 || status === 401 || status === 403) {
          removeHandOff();
          return null;
        }
        // Only a failed connection keeps the value, for one more try; a server that
        // answered with an error would answer the same next time.
        if (status !== 0) removeHandOff();
        throw handed.error;
      }
      removeHandOff();
      return handed.data.session;
    }
  }
  removeHandOff();
  return stored.data.session;
}

let restoring: Promise<Session | null> | null = null;

/**
 * The session to start with, or null. The first call does the work and later calls share
 * its result; a failure is forgotten, so that the next call tries again.
 */
export function restoreSession(hosted: boolean): Promise<Session | null> {
  if (!restoring) {
    const attempt = restoreOnce(hosted);
    restoring = attempt;
    attempt.catch(() => {
      if (restoring === attempt) restoring = null;
    });
  }
  return restoring;
}

// The server's English texts a person can meet, by its error code or its message.
const POLISH_AUTH_ERRORS: [codes: string[], message: RegExp, polish: string][] = [
  [["invalid_credentials"], /^invalid login credentials/i, WRONG_CREDENTIALS],
  [["weak_password"], /^password should be at least/i, SHORT_PASSWORD],
  [["user_already_exists", "email_exists"], /^user already registered/i, ALREADY_REGISTERED],
  [["email_not_confirmed"], /^email not confirmed/i, NOT_CONFIRMED],
  [["over_request_rate_limit", "over_email_send_rate_limit"], /rate limit/i, TOO_MANY_ATTEMPTS],
];

/** The Polish sentence for a refused sign-in or sign-up; the server's own text goes to the log only. */
export function signInError(error: BackendError, create: boolean): Error {
  // A request that never got an answer carries the browser's English text; say it plainly.
  if (statusOf(error) === 0) return new Error(NO_CONNECTION_ERROR);
  const code = typeof error.code === "string" ? error.code : "";
  const found = POLISH_AUTH_ERRORS.find(([codes, text]) => codes.includes(code) || text.test(error.message ?? ""));
  if (found) return new Error(found[2]);
  console.warn("sign-in refused by the server", code, error.message);
  return new Error(create ? SIGN_UP_REFUSED : SIGN_IN_REFUSED);
}

/**
 * Signs in, or creates the account when `create` is set. Gives the new session, or null
 * while a new account waits for its address to be confirmed.
 */
export async function signInOrSignUp(email: string, password: string, create: boolean): Promise<Session | null> {
  const pending = backendClient();
  if (!pending) throw new Error(NO_BACKEND_ERROR);
  let auth;
  try {
    auth = (await pending).auth;
  } catch {
    throw new Error(NO_CONNECTION_ERROR);
  }
  // The address without the spaces around it; the password exactly as typed.
  const credentials = { email: email.trim(), password };
  const { data, error } = create ? await auth.signUp(credentials) : await auth.signInWithPassword(credentials);
  if (error) throw signInError(error, create);
  const session = data.session ?? null;
  if (session) {
    try {
      await rememberPassword(password, session);
    } catch (failure) {
      console.warn("orvelle key at sign-in", failure);
    }
  }
  return session;
}

/**
 * Ends the session on this device, forgets its orvelle key and consent, and reloads.
 * Telling the server is best effort and waits a few seconds at most: a device without a
 * connection signs out all the same.
 */
export async function signOut(session: Session): Promise<void> {
  const pending = backendClient();
  if (pending) {
    const told = (async () => {
      const { error } = await (await pending).auth.signOut({ scope: "local" });
      if (error) console.warn("sign-out at the server", error);
    })();
    try {
      await within(told, SIGN_OUT_WAIT_MS);
    } catch (error) {
      console.warn("sign-out at the server", error);
    }
  }
  dropStoredSession();
  try {
    await forgetWrappingKey(session);
  } catch (error) {
    console.warn("forgetting the orvelle key", error);
  }
  removeConsent(session.user.id);
  location.reload();
}

/** The client's current session (renewed by it when due), or null. */
export async function currentSession(): Promise<Session | null> {
  const pending = hasStoredSession() ? backendClient() : null;
  if (!pending) return null;
  const { data } = await (await pending).auth.getSession();
  return data.session;
}

/**
 * Reports every change of the session after start-up: the session that an event leaves,
 * or null after a sign-out. The start-up event is left to `restoreSession`.
 */
export function onSessionChange(listener: (session: Session | null) => void): () => void {
  return subscribeToAuthEvents((event, session) => {
    if (event !== "INITIAL_SESSION") listener(session);
  });
}

/** Tests start each case on a page that has not restored yet. */
export function forgetRestoreForTests(): void {
  restoring = null;
}
