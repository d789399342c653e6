// The orvelle state of one journal owner, as the shell keeps it and the screens read it.
import { useEffect, useMemo, useState } from "preact/hooks";
import { loadOrvelleSnapshot, readKeyRecord } from "./orvelleAccess";
import {
  deriveWrappingKey,
  importOrvelleKey,
  unwrapOrvelleKey,
  CREDENTIAL_EVENT,
  recallWrappingKey,
  rememberWrappingKey,
} from "../keys";
import { currentSession } from "../session";

export type UnlockCategory = "BOREDOM" | "RUMINATION" | "NEED" | "OTHER";

/** One unlock of a blocked site (or of the add-on's settings panel) recorded by the add-on. */
export interface UnlockEntry {
  id: string;
  /** Milliseconds since 1970 UTC. */
  timestamp: number;
  url: string;
  rule: string;
  category: UnlockCategory;
  reason: string;
  durationMinutes: number;
  /** "SETTINGS_UNLOCK" for an unlock of the settings panel. */
  kind: string;
}

/** The add-on's settings; this program changes only `blocked` and keeps the rest as read. */
export interface OrvelleSettings {
  blocked: string[];
  unlockMode: string;
  language: string;
  theme: string;
  resolution: string;
  counterShow: boolean;
  counterPeriod: string;
}

export interface OrvelleSnapshot {
  /** null when the user has no settings row yet, or when the row cannot be read. */
  settings: OrvelleSettings | null;
  /** The settings row exists but cannot be opened or used; the history is still read. */
  settingsUnreadable?: boolean;
  /** The visible entries, newest first. */
  history: UnlockEntry[];
  /** History rows that could not be opened and are left out of `history`. */
  skipped: number;
  /** When the snapshot was built, in milliseconds since 1970. */
  syncedAt: number;
}

export type OrvelleAccess = "checking" | "inactive" | "legacy" | "password" | "ready";

export interface OrvelleData {
  /** The signed-in user's id; null for the local journal. */
  owner: string | null;
  key: CryptoKey | null;
  snapshot: OrvelleSnapshot | null;
  access: OrvelleAccess;
  /** The last load failure, or "". */
  error: string;
  loading: boolean;
  confirmPassword(password: string): Promise<void>;
  refresh(): void;
}

export const SIGN_IN_AGAIN = "Zaloguj się ponownie.";
export const LOAD_FAILED = "Nie udało się odświeżyć danych Orvelle.";
export const WRONG_PASSWORD =
  "Sprawdź hasło. Po zmianie hasła potwierdź nowe hasło także w dodatku Orvelle na dotychczasowym urządzeniu.";

/**
 * The state before any load has decided anything. Without an owner it stays
 * like this for good: there is nothing to load and no password to confirm.
 */
export function idleOrvelleData(owner: string | null = null): OrvelleData {
  return {
    owner,
    key: null,
    snapshot: null,
    access: "checking",
    error: "",
    loading: false,
    confirmPassword: () => Promise.reject(new Error(SIGN_IN_AGAIN)),
    refresh: () => {},
  };
}

type Fields = Omit<OrvelleData, "owner" | "confirmPassword" | "refresh">;

export interface OrvelleStore {
  /** The current state; the same object until something changes. */
  get(): OrvelleData;
  subscribe(listener: (data: OrvelleData) => void): () => void;
  /** Loads now, then again on focus, on visibility and when a password key is remembered. */
  start(): void;
  /** Stops listening and cancels a running load. */
  dispose(): void;
}

/** The orvelle state of one owner, outside any component. */
export function createOrvelleStore(owner: string | null): OrvelleStore {
  const listeners = new Set<(data: OrvelleData) => void>();
  let running: AbortController | null = null;
  let started = false;
  let disposed = false;

  const change = (fields: Partial<Fields>) => {
    data = { ...data, ...fields };
    for (const listener of listeners) listener(data);
  };

  async function load(signal: AbortSignal, owner: string): Promise<void> {
    const record = await readKeyRecord(owner, signal);
    if (signal.aborted) return;
    if (!record || record.passwordEnvelope === "") {
      change({ key: null, snapshot: null, access: record ? "legacy" : "inactive", loading: false });
      return;
    }
    const session = await currentSession();
    if (signal.aborted) return;
    // The session ended meanwhile: the page is about to change owner, nothing to show.
    if (!session || session.user.id !== owner) {
      change({ loading: false });
      return;
    }
    const wrapping = await recallWrappingKey(session);
    let keyText: string | null = null;
    if (wrapping) {
      try {
        keyText = await unwrapOrvelleKey(wrapping, owner, record.fingerprint, record.passwordEnvelope);
      } catch {
        // A key of an old password: ask for the new one.
      }
    }
    if (signal.aborted) return;
    if (keyText === null) {
      change({ key: null, snapshot: null, access: "password", loading: false });
      return;
    }
    const key = await importOrvelleKey(keyText);
    const snapshot = await loadOrvelleSnapshot(owner, key, signal);
    if (signal.aborted) return;
    change({ key, snapshot, access: "ready", loading: false });
  }

  function refresh(): void {
    if (owner === null || disposed) return;
    running?.abort();
    const controller = new AbortController();
    running = controller;
    change({ loading: true, error: "" });
    load(controller.signal, owner)
      .catch((failure) => {
        if (controller.signal.aborted) return;
        console.warn("orvelle data", failure);
        // What was shown stays; only the message is new.
        change({ error: LOAD_FAILED, loading: false });
      })
      .finally(() => {
        if (running === controller) running = null;
      });
  }

  async function confirmPassword(password: string): Promise<void> {
    const session = owner === null ? null : await currentSession();
    if (owner === null || !session || session.user.id !== owner) throw new Error(SIGN_IN_AGAIN);
    const record = await readKeyRecord(owner);
    if (!record || record.passwordEnvelope === "") {
      refresh();
      return;
    }
    const wrapping = await deriveWrappingKey(owner, password);
    try {
      await unwrapOrvelleKey(wrapping, owner, record.fingerprint, record.passwordEnvelope);
    } catch {
      throw new Error(WRONG_PASSWORD);
    }
    // Its credential event starts the load that reaches "ready".
    await rememberWrappingKey(session, wrapping);
  }

  let data: OrvelleData = { ...idleOrvelleData(owner), refresh, confirmPassword };
  if (owner === null) data = idleOrvelleData(null);

  const onVisibility = () => {
    if (document.visibilityState === "visible") refresh();
  };

  return {
    get: () => data,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start() {
      if (owner === null || started || disposed) return;
      started = true;
      window.addEventListener("focus", refresh);
      window.addEventListener(CREDENTIAL_EVENT, refresh);
      document.addEventListener("visibilitychange", onVisibility);
      refresh();
    },
    dispose() {
      disposed = true;
      running?.abort();
      running = null;
      listeners.clear();
      // Never started (no owner): nothing was added, and a torn-down page may have no window.
      if (!started) return;
      window.removeEventListener("focus", refresh);
      window.removeEventListener(CREDENTIAL_EVENT, refresh);
      document.removeEventListener("visibilitychange", onVisibility);
    },
  };
}

/**
 * The `OrvelleData` the shell keeps for its owner. The same object comes back
 * on every redraw until the owner or the state changes, so screens can compare it.
 */
export function useOrvelleData(owner: string | null): OrvelleData {
  const store = useMemo(() => createOrvelleStore(owner), [owner]);
  const [seen, setSeen] = useState(() => ({ store, data: store.get() }));
  useEffect(() => {
    const stop = store.subscribe((data) => setSeen({ store, data }));
    setSeen({ store, data: store.get() });
    store.start();
    return () => {
      stop();
      store.dispose();
    };
  }, [store]);
  return seen.store === store ? seen.data : store.get();
}
