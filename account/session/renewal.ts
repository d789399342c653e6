// The stored session, read without the network, and its renewal on our own schedule. The
// client library's own renewal retries for half a minute and then caches a failure for
// another minute, which kept the journal closed offline; here one attempt is one request.
import type { Session } from "@supabase/supabase-js";
import { announceSession, backendSettings, SESSION_STORAGE_KEY } from "./backendClient";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** How long one request to the backend may take before it counts as no connection. */
export const REQUEST_TIMEOUT_MS = 10_000;
/** Renew this long before the access token runs out. */
const RENEW_AHEAD_MS = 120_000;
/** Waits between renewals that could not connect. */
const RETRY_MS = [5_000, 15_000, 30_000, 60_000];

/** Removes what the client keeps of the session. */
export function dropStoredSession(): void {
  try {
    for (const suffix of ["", "-code-verifier", "-user"]) localStorage.removeItem(SESSION_STORAGE_KEY + suffix);
  } catch {
    // Nothing is kept where storage is unavailable.
  }
}

function readSession(): Session | null | "unreadable" {
  let text: string | null;
  try {
    text = localStorage.getItem(SESSION_STORAGE_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as Partial<Session> | null;
    const user = value?.user as { id?: unknown; email?: unknown } | undefined;
    if (
      typeof value?.access_token !== "string" ||
      value.access_token === "" ||
      typeof value.refresh_token !== "string" ||
      value.refresh_token === "" ||
      typeof user?.id !== "string" ||
      !UUID.test(user.id)
    ) {
      return "unreadable";
    }
    return value as Session;
  } catch {
    return "unreadable";
  }
}

/**
 * The session kept on this device by an earlier page, read without the network; null when
 * there is none. A kept value that is not a session of a user id this program can open a
 * journal for is removed and counts as none.
 */
export function storedSession(): Session | null {
  const read = readSession();
  if (read === "unreadable") {
    console.warn("the stored session is unreadable and was removed");
    dropStoredSession();
    return null;
  }
  return read;
}

/** A fetch that gives up after `ms`; a timeout rejects like a failed connection. */
export async function fetchWithin(input: string, init: RequestInit, ms = REQUEST_TIMEOUT_MS): Promise<Response> {
  const settings = backendSettings();
  const send = settings?.fetch ?? fetch;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  try {
    return await send(input, { ...init, signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}

/**
 * "renewed"; "ended" when the server refused the session; "offline" when it could not be
 * asked; "none" when nothing is kept to renew.
 */
export type Renewal = "renewed" | "ended" | "offline" | "none";

let renewing: Promise<Renewal> | null = null;

async function renewOnce(): Promise<Renewal> {
  const settings = backendSettings();
  const session = storedSession();
  if (!settings || !session) return "none";
  let response: Response;
  try {
    response = await fetchWithin(`${settings.url}/auth/v1/token?grant_type=refresh_token`, {
      method: "POST",
      headers: { apikey: settings.key, "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: session.refresh_token }),
    });
  } catch (failure) {
    console.warn("renewing the session", failure);
    return "offline";
  }
  if (response.status === 400 || response.status === 401 || response.status === 403) {
    console.warn("the server ended the session", response.status);
    // Another page of this device may have renewed it meanwhile with the same token.
    if (storedSession()?.refresh_token !== session.refresh_token) return "renewed";
    dropStoredSession();
    announceSession("SIGNED_OUT", null);
    return "ended";
  }
  let renewed: Partial<Session> | null = null;
  try {
    if (response.ok) renewed = (await response.json()) as Partial<Session>;
  } catch {
    renewed = null;
  }
  if (!renewed || typeof renewed.access_token !== "string" || typeof renewed.refresh_token !== "string") {
    console.warn("renewing the session: the server answered", response.status);
    return "offline";
  }
  const expiresIn = typeof renewed.expires_in === "number" ? renewed.expires_in : 3600;
  const next = {
    ...session,
    ...renewed,
    user: renewed.user ?? session.user,
    expires_at: renewed.expires_at ?? Math.round(Date.now() / 1000) + expiresIn,
  } as Session;
  // The client library reads the session from storage on every use.
  localStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify(next));
  announceSession("TOKEN_REFRESHED", next);
  return "renewed";
}

/** Renews the stored session now: one request, shared by callers that ask meanwhile. */
export function renewSession(): Promise<Renewal> {
  if (!renewing) {
    renewing = renewOnce().finally(() => {
      renewing = null;
    });
  }
  return renewing;
}

/** Milliseconds until the stored session should be renewed; 0 when due. */
function untilDue(): number {
  const expiresAt = storedSession()?.expires_at;
  if (typeof expiresAt !== "number") return 0;
  return Math.max(0, expiresAt * 1000 - Date.now() - RENEW_AHEAD_MS);
}

/**
 * Keeps the stored session renewed in the background: at once, then before each expiry; a
 * renewal that could not connect is tried again later and when the browser is back online.
 * Stops when the server ends the session (and calls `onEnded`), or when the returned
 * function is called.
 */
export function keepSessionRenewed(onEnded: () => void): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let failures = 0;
  let running = false;

  const run = async () => {
    if (running || stopped) return;
    running = true;
    clearTimeout(timer);
    const result = await renewSession();
    running = false;
    if (stopped || result === "none") return;
    if (result === "ended") {
      stop();
      onEnded();
      return;
    }
    failures = result === "offline" ? failures + 1 : 0;
    const wait = failures > 0 ? RETRY_MS[Math.min(failures, RETRY_MS.length) - 1] : untilDue();
    timer = setTimeout(run, wait);
  };
  const onOnline = () => {
    if (failures > 0) void run();
  };
  function stop() {
    stopped = true;
    clearTimeout(timer);
    window.removeEventListener("online", onOnline);
  }
  window.addEventListener("online", onOnline);
  void run();
  return stop;
}
