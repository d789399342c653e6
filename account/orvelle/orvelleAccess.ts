// Reads and writes of the orvelle tables for the signed-in owner. The records are
// sealed with the orvelle key; nothing here ever sees them in the clear on the wire.
import type { SupabaseClient } from "@supabase/supabase-js";
import { newRecordId } from "../../store/records";
import { backendClient } from "../session";
import { openRecord, sealRecord } from "../keys";
import type { OrvelleSettings, OrvelleSnapshot, UnlockCategory, UnlockEntry } from "./orvelleData";

export const BAD_BLOCKED_LIST = "Niepoprawna lista blokad Orvelle.";
export const BAD_ENTRY = "Niepoprawny wpis Orvelle.";
export const EMPTY_DOMAIN = "Wpisz domenę.";
export const DOMAIN_WITH_SPACES = "Domena nie może zawierać spacji ani znaków sterujących.";
export const DOMAIN_TOO_LONG = "Domena może mieć najwyżej 253 znaki.";
export const ADD_FAILED = "Nie udało się dodać domeny. Odśwież dane Orvelle i spróbuj ponownie.";
export const SETTINGS_UNREADABLE = "Nie udało się odczytać ustawień dodatku Orvelle.";
export const ADD_UNREADABLE =
  "Nie można dodać domeny, bo nie udało się odczytać ustawień dodatku Orvelle. Dodaj ją w samym dodatku.";
export const DELETE_FAILED = "Nie udało się usunąć wpisu.";
const NO_ACCOUNT = "Zaloguj się ponownie.";

/** Rows per history read. */
export const HISTORY_PAGE = 200;
const TOMBSTONE_PREFIX = "delete-";
const categories: readonly UnlockCategory[] = ["BOREDOM", "RUMINATION", "NEED", "OTHER"];

/**
 * A failed write. `refresh` is true when the backend may already hold part of it or a
 * newer state (the tombstone of a delete was written, or another device changed the
 * settings): the caller should reload the orvelle data even though the write failed.
 */
export class OrvelleWriteError extends Error {
  constructor(
    message: string,
    readonly refresh: boolean,
  ) {
    super(message);
    this.name = "OrvelleWriteError";
  }
}

/**
 * The settings row is there but does not open or holds no usable settings. The add-on may
 * still read it, so it is never written over; `cause` keeps the original failure for the log.
 */
export class UnreadableSettingsError extends Error {
  constructor(message: string, cause?: unknown) {
    super(message, { cause });
    this.name = "UnreadableSettingsError";
  }
}

export interface OrvelleKeyRecord {
  fingerprint: string;
  /** "" when the add-on has not shared its key yet. */
  passwordEnvelope: string;
}

export interface SettingsRead {
  settings: OrvelleSettings;
  /** The row's change time as the backend gave it; null where the column is NULL. */
  updatedAt: string | null;
}

export interface HistoryRead {
  /** The visible entries, newest first. */
  entries: UnlockEntry[];
  /** Entry rows that could not be opened and were left out. */
  skipped: number;
}

export function defaultOrvelleSettings(): OrvelleSettings {
  return {
    blocked: [],
    unlockMode: "PAUSE_AND_REASON",
    language: "pl",
    theme: "LIGHT",
    resolution: "SHOW_BLOCKED_INFO_PAGE",
    counterShow: true,
    counterPeriod: "ALL_TIME",
  };
}

async function client(): Promise<SupabaseClient> {
  const pending = backendClient();
  if (!pending) throw new Error(NO_ACCOUNT);
  return pending;
}

type Row = Record<string, unknown>;

function backendError(error: { message?: string } | null, fallback: string): Error {
  return new Error(error?.message || fallback);
}

/** The user's key record (fingerprint and password envelope), or null without one. */
export async function readKeyRecord(owner: string, signal?: AbortSignal): Promise<OrvelleKeyRecord | null> {
  let query = (await client())
    .from("sync_key_fingerprints")
    .select("fingerprint, password_envelope")
    .eq("user_id", owner);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query.maybeSingle<Row>();
  signal?.throwIfAborted();
  if (error) throw backendError(error, "key record");
  if (!data) return null;
  return {
    fingerprint: typeof data.fingerprint === "string" ? data.fingerprint : "",
    passwordEnvelope: typeof data.password_envelope === "string" ? data.password_envelope : "",
  };
}

function settingsFromColumns(row: Row): Record<string, unknown> {
  return {
    blocked: row.blocked,
    unlockMode: row.unlock_mode,
    language: row.language,
    theme: row.theme,
    resolution: row.resolution,
    counterShow: row.counter_show,
    counterPeriod: row.counter_period,
  };
}

/** The user's settings and the row's `updated_at`, or null when there is no row. */
export async function readOrvelleSettings(
  owner: string,
  key: CryptoKey,
  signal?: AbortSignal,
): Promise<SettingsRead | null> {
  let query = (await client()).from("user_settings").select("*").eq("user_id", owner);
  if (signal) query = query.abortSignal(signal);
  const { data, error } = await query.maybeSingle<Row>();
  signal?.throwIfAborted();
  if (error) throw backendError(error, "settings");
  if (!data) return null;
  const payload = typeof data.encrypted_payload === "string" ? data.encrypted_payload : "";
  let value: unknown;
  if (payload === "") {
    value = settingsFromColumns(data);
  } else {
    try {
      value = await openRecord(key, [owner, "settings"], payload);
    } catch (failure) {
      signal?.throwIfAborted();
      throw new UnreadableSettingsError(SETTINGS_UNREADABLE, failure);
    }
  }
  signal?.throwIfAborted();
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new UnreadableSettingsError(BAD_BLOCKED_LIST);
  }
  const blocked = (value as Row).blocked;
  if (!Array.isArray(blocked) || blocked.some((item) => typeof item !== "string")) {
    throw new UnreadableSettingsError(BAD_BLOCKED_LIST);
  }
  // Fields this program does not know stay as the add-on wrote them.
  return {
    settings: value as unknown as OrvelleSettings,
    updatedAt: typeof data.updated_at === "string" ? data.updated_at : null,
  };
}

function entryFromColumns(row: Row): Row {
  return {
    id: row.id,
    timestamp: Number(row.timestamp_ms),
    url: row.url,
    rule: row.rule,
    category: row.category,
    reason: row.reason,
    durationMinutes: row.duration_minutes,
    kind: row.kind,
  };
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

function unlockEntry(value: Row): UnlockEntry {
  const category = categories.includes(value.category as UnlockCategory) ? (value.category as UnlockCategory) : "OTHER";
  return {
    id: value.id as string,
    timestamp: typeof value.timestamp === "number" ? value.timestamp : Number.NaN,
    url: text(value.url),
    rule: text(value.rule),
    category,
    reason: text(value.reason),
    durationMinutes: typeof value.durationMinutes === "number" ? value.durationMinutes : 0,
    kind: text(value.kind),
  };
}

/**
 * The visible unlock entries, newest first. An entry row that cannot be opened is left
 * out and counted; a tombstone that cannot be opened fails the read, since the entries
 * it deletes would come back.
 */
export async function readUnlockHistory(owner: string, key: CryptoKey, signal?: AbortSignal): Promise<HistoryRead> {
  const backend = await client();
  const entries: UnlockEntry[] = [];
  const deleted = new Set<string>();
  let cutOff = Number.NEGATIVE_INFINITY;
  let skipped = 0;
  let last: string | null = null;
  for (;;) {
    let query = backend.from("unlock_history").select("*").eq("user_id", owner);
    if (last !== null) query = query.gt("id", last);
    query = query.order("id", { ascending: true }).limit(HISTORY_PAGE);
    if (signal) query = query.abortSignal(signal);
    const { data, error } = await query.returns<Row[]>();
    signal?.throwIfAborted();
    if (error) throw backendError(error, "history");
    // A short page is not the end: rows may have arrived meanwhile.
    if (!data || data.length === 0) break;
    for (const row of data) {
      const id = String(row.id);
      const payload = text(row.encrypted_payload);
      let value: unknown;
      if (payload === "") {
        value = entryFromColumns(row);
      } else {
        try {
          value = await openRecord(key, [owner, "history", id], payload);
        } catch (failure) {
          if (id.startsWith(TOMBSTONE_PREFIX)) throw failure;
          skipped += 1;
          continue;
        }
      }
      if (typeof value !== "object" || value === null || (value as Row).id !== id) throw new Error(BAD_ENTRY);
      const record = value as Row;
      if ("entryIds" in record) {
        if (Array.isArray(record.entryIds)) for (const entryId of record.entryIds) deleted.add(String(entryId));
        if (typeof record.through === "number" && record.through > cutOff) cutOff = record.through;
      } else {
        entries.push(unlockEntry(record));
      }
    }
    last = String(data[data.length - 1].id);
  }
  signal?.throwIfAborted();
  // The rows came in id order and the sort is stable: equal timestamps stay in id order.
  const visible = entries.filter((entry) => !deleted.has(entry.id) && entry.timestamp > cutOff);
  visible.sort((a, b) => b.timestamp - a.timestamp);
  return { entries: visible, skipped };
}

function logUnreadable(failure: UnreadableSettingsError): void {
  console.warn("orvelle settings unreadable", failure.cause ?? failure.message);
}

/** The settings, none without a row, or "unreadable" for a row that cannot be used. */
async function settingsForSnapshot(
  owner: string,
  key: CryptoKey,
  signal?: AbortSignal,
): Promise<SettingsRead | null | "unreadable"> {
  try {
    return await readOrvelleSettings(owner, key, signal);
  } catch (failure) {
    if (!(failure instanceof UnreadableSettingsError)) throw failure;
    logUnreadable(failure);
    return "unreadable";
  }
}

/**
 * Settings and history read side by side. A settings row that cannot be used is only
 * flagged, so the history still shows; any other failure fails the whole.
 */
export async function loadOrvelleSnapshot(
  owner: string,
  key: CryptoKey,
  signal?: AbortSignal,
): Promise<OrvelleSnapshot> {
  const [settings, history] = await Promise.all([
    settingsForSnapshot(owner, key, signal),
    readUnlockHistory(owner, key, signal),
  ]);
  const unreadable = settings === "unreadable";
  return {
    settings: unreadable ? null : (settings?.settings ?? null),
    settingsUnreadable: unreadable,
    history: history.entries,
    skipped: history.skipped,
    syncedAt: Date.now(),
  };
}

/**
 * The domain as the add-on keeps it: without the white space around it, one leading
 * http:// or https:// and trailing slashes; capitals and a path stay.
 */
export function normaliseDomain(typed: string): string {
  const domain = typed
    .trim()
    .replace(/^https?:\/\//i, "")
    .replace(/\/+$/, "");
  if (domain === "") throw new Error(EMPTY_DOMAIN);
  // The add-on matches addresses against it: a space or a control character would match nothing.
  if (/[\s\p{Cc}]/u.test(domain)) throw new Error(DOMAIN_WITH_SPACES);
  if (domain.length > 253) throw new Error(DOMAIN_TOO_LONG);
  return domain;
}

/** Now, but never earlier than the stamp read: a clock that is behind must not write an older one. */
function nextStamp(read: string | null): string {
  const now = Date.now();
  const previous = read === null ? Number.NaN : Date.parse(read);
  return new Date(Number.isFinite(previous) && previous >= now ? previous + 1 : now).toISOString();
}

/** Adds one domain to the add-on's blocked list, on every device. */
export async function addBlockedDomain(owner: string, key: CryptoKey, text: string): Promise<void> {
  const domain = normaliseDomain(text);
  let read: SettingsRead | null;
  try {
    read = await readOrvelleSettings(owner, key);
  } catch (failure) {
    if (!(failure instanceof UnreadableSettingsError)) throw failure;
    logUnreadable(failure);
    // What the screen shows may predate the damage: it reads again.
    throw new OrvelleWriteError(ADD_UNREADABLE, true);
  }
  const settings = read ? read.settings : defaultOrvelleSettings();
  if (settings.blocked.includes(domain)) return;
  const payload = await sealRecord(key, [owner, "settings"], { ...settings, blocked: [...settings.blocked, domain] });
  const backend = await client();
  const values = { encrypted_payload: payload, blocked: [], updated_at: nextStamp(read?.updatedAt ?? null) };
  let result;
  if (read) {
    const update = backend.from("user_settings").update(values).eq("user_id", owner);
    const matching = read.updatedAt === null ? update.is("updated_at", null) : update.eq("updated_at", read.updatedAt);
    result = await matching.select("user_id");
  } else {
    // Another device creating the row meanwhile makes this a duplicate: the same refresh hint.
    result = await backend
      .from("user_settings")
      .insert({ user_id: owner, ...values })
      .select("user_id");
  }
  if (result.error || !result.data || result.data.length === 0) {
    if (result.error) console.warn("orvelle settings write", result.error);
    throw new OrvelleWriteError(ADD_FAILED, true);
  }
}

/**
 * Deletes one unlock entry on every device: a tombstone first, so that a device still
 * holding the entry learns of the deletion, then the entry's row. A failure after the
 * tombstone was written carries `refresh` = true (the entry is hidden already).
 */
export async function deleteUnlockEntry(owner: string, key: CryptoKey, entryId: string): Promise<void> {
  const id = TOMBSTONE_PREFIX + newRecordId();
  const payload = await sealRecord(key, [owner, "history", id], { id, entryIds: [entryId] });
  const backend = await client();
  const tombstone = await backend.from("unlock_history").insert({
    user_id: owner,
    id,
    encrypted_payload: payload,
    timestamp_ms: 0,
    duration_minutes: 0,
    url: "",
    rule: "",
    category: "",
    reason: "",
    kind: "",
  });
  if (tombstone.error) throw new OrvelleWriteError(tombstone.error.message || DELETE_FAILED, false);
  const removal = await backend.from("unlock_history").delete().eq("user_id", owner).eq("id", entryId);
  if (removal.error) throw new OrvelleWriteError(removal.error.message || DELETE_FAILED, true);
}
