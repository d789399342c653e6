// The page's one backend client. Its code is fetched only when an account is really
// needed, so a person who keeps the journal on this device never downloads it.
import type { AuthChangeEvent, Session, SupabaseClient } from "@supabase/supabase-js";
import type { RemoteCall, RemoteResult } from "../../store/backendLink";
import { linkBackend } from "../../store/backendLink";
import { forgetOtherWrappingKeys } from "../keys";
import { fetchWithin, renewSession, storedSession } from "./renewal";

export interface BackendSettings {
  /** The backend project's base URL. */
  url: string;
  /** The project's publishable key, sent with every request. */
  key: string;
  /** Only tests hand in a fetch of their own. */
  fetch?: typeof fetch;
}

/** Where the client keeps the signed-in session in local storage. */
export const SESSION_STORAGE_KEY = "stillwren.account.session";

function settingsFromBuild(): BackendSettings | null {
  const url = (import.meta.env.STILLWREN_BACKEND_URL ?? "").trim();
  const key = (import.meta.env.STILLWREN_BACKEND_KEY ?? "").trim();
  return url && key ? { url, key } : null;
}

let settings: BackendSettings | null = settingsFromBuild();
let client: Promise<SupabaseClient> | null = null;

type SessionListener = (event: AuthChangeEvent, session: Session | null) => void;
const listeners = new Set<SessionListener>();

/** The backend's address and key, or null without a backend. */
export function backendSettings(): BackendSettings | null {
  return settings;
}

/** True when the program was built with a backend to sign in to. */
export function backendConfigured(): boolean {
  return settings !== null;
}

/**
 * True when local storage holds a session of the client; without one (and without a
 * hand-off value) there is nothing to restore and the client need not be loaded.
 */
export function hasStoredSession(): boolean {
  try {
    return localStorage.getItem(SESSION_STORAGE_KEY) !== null;
  } catch {
    return false;
  }
}

/** The client, loaded and created on first use; null when no backend is configured. */
export function backendClient(): Promise<SupabaseClient> | null {
  if (!settings) return null;
  if (!client) {
    const { url, key, fetch: customFetch } = settings;
    const attempt = import("@supabase/supabase-js").then(({ createClient }) => {
      const created = createClient(url, key, {
        auth: {
          storageKey: SESSION_STORAGE_KEY,
          persistSession: true,
          // The session is renewed on our own schedule (renewal.ts): the library's retries
          // and its cooldown after a failure kept an offline start waiting.
          autoRefreshToken: false,
          // A session never comes in through the page's address.
          detectSessionInUrl: false,
        },
        global: customFetch ? { fetch: customFetch } : {},
      });
      created.auth.onAuthStateChange((event, session) => {
        // A session ended here or in another tab: its orvelle key must not stay behind.
        if (event === "SIGNED_OUT") void forgetOtherWrappingKeys(null);
        for (const listener of listeners) listener(event, session);
      });
      return created;
    });
    client = attempt;
    // A chunk that failed to load may load on the next try.
    attempt.catch(() => {
      if (client === attempt) client = null;
    });
  }
  return client;
}

/** How long a call of a backend function may take before it counts as no connection. */
const CALL_TIMEOUT_MS = 30_000;

const offline = (message: string): RemoteResult => ({ data: null, error: { message }, status: 0 });

async function callOnce(url: string, key: string, fn: string, args: Record<string, unknown>): Promise<RemoteResult> {
  const token = storedSession()?.access_token ?? key;
  let response: Response;
  let text: string;
  try {
    response = await fetchWithin(
      `${url}/rest/v1/rpc/${encodeURIComponent(fn)}`,
      {
        method: "POST",
        headers: { apikey: key, Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      },
      CALL_TIMEOUT_MS,
    );
    text = await response.text();
  } catch (failure) {
    return offline(failure instanceof Error ? failure.message : String(failure));
  }
  let body: unknown = null;
  try {
    body = text === "" ? null : JSON.parse(text);
  } catch {
    body = text;
  }
  if (response.ok) return { data: body, error: null, status: response.status };
  const error =
    body !== null && typeof body === "object" ? (body as RemoteResult["error"]) : { message: String(body ?? "") };
  return { data: null, error, status: response.status };
}

/** PostgREST's answer to an access token that ran out or does not verify. */
function refusedToken(result: RemoteResult): boolean {
  if (result.status !== 401) return false;
  const { code, message } = result.error ?? {};
  return code === "PGRST301" || code === "PGRST303" || /jwt/i.test(message ?? "");
}

/**
 * Calls a backend function with the stored session's token, without the client library.
 * A token the server refuses is renewed once and the call repeated; no connection (or a
 * renewal that cannot connect) answers status 0.
 */
export async function callBackend(fn: string, args: Record<string, unknown>): Promise<RemoteResult> {
  if (!settings) return offline("no backend");
  const { url, key } = settings;
  const first = await callOnce(url, key, fn, args);
  if (!refusedToken(first)) return first;
  const renewal = await renewSession();
  if (renewal === "offline") return offline("the session could not be renewed");
  if (renewal !== "renewed") return first;
  return callOnce(url, key, fn, args);
}

// The journal's exchange with the server calls the backend's functions through this.
linkBackend(() => (settings ? Promise.resolve<RemoteCall>(callBackend) : null));

/** Tells every listener of a session change made outside the client library. */
export function announceSession(event: AuthChangeEvent, session: Session | null): void {
  if (event === "SIGNED_OUT") void forgetOtherWrappingKeys(null);
  for (const listener of listeners) listener(event, session);
}

/** Every auth event of the client; the listener stays until the returned function is called. */
export function subscribeToAuthEvents(listener: SessionListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Tests point the page at a backend of their own (or at none). */
export function useBackendForTests(next: BackendSettings | null): void {
  settings = next;
  client = null;
  listeners.clear();
}
