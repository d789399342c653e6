// The orvelle state of one journal owner, as the shell keeps it and the screens read it.
import { useMemo } from "preact/hooks";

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
  /** null when the user has no settings row yet. */
  settings: OrvelleSettings | null;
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

/**
 * The `OrvelleData` the shell keeps for its owner. The same object comes back
 * on every redraw until the owner changes, so screens can compare it.
 */
export function useOrvelleData(owner: string | null): OrvelleData {
  return useMemo(() => idleOrvelleData(owner), [owner]);
}
