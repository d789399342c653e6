// The page's one backend client. Its code is fetched only when an account is really
// needed, so a person who keeps the journal on this device never downloads it.
import type { AuthChangeEvent, Session, SupabaseClient } from "@supabase/supabase-js";
import type { RemoteCall } from "../../store/onlineDb";
import { linkBackend } from "../../store/backendLink";
import { forgetOtherWrappingKeys } from "../keys";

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
          autoRefreshToken: true,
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

// The online journal calls the backend's functions through this client.
linkBackend(() => {
  const pending = backendClient();
  return (
    pending &&
    pending.then((client): RemoteCall => async (fn, args) => {
      const { data, error, status } = await client.rpc(fn, args);
      return { data, error, status };
    })
  );
});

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
