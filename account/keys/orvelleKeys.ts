// The orvelle password key of a backend session: derived at sign-in, while the password
// is at hand, or when the user confirms it, and kept until that session ends on this
// device. The object database holds the non-exportable key object whole.
import type { Session } from "@supabase/supabase-js";
import { base64UrlDecode, deriveWrappingKey } from "./orvelleFormat";

export const KEY_DATABASE = "stillwren-orvelle-access";
export const KEY_STORE = "sessions";
/** Sent on the window each time a wrapping key has been remembered. */
export const CREDENTIAL_EVENT = "stillwren-orvelle-credential";

const memory = new Map<string, CryptoKey>();
// A session whose token names no session gets its key kept for the page's life only,
// under the user id alone: never on the device, where nothing could tell when it ends.
const pageOnly = new Map<string, CryptoKey>();

function tokenClaims(token: string): Record<string, unknown> | null {
  try {
    const payload = JSON.parse(new TextDecoder().decode(base64UrlDecode(token.split(".")[1] ?? "")));
    return typeof payload === "object" && payload !== null ? payload : null;
  } catch {
    return null;
  }
}

/** "<user id>/<session id>" from the access token, or null when the token does not say. */
export function sessionCacheId(session: Session): string | null {
  const claims = tokenClaims(session.access_token);
  if (!claims || typeof claims.session_id !== "string" || claims.session_id === "") return null;
  if (claims.sub !== session.user.id) return null;
  return `${session.user.id}/${claims.session_id}`;
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(KEY_DATABASE, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(KEY_STORE)) request.result.createObjectStore(KEY_STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error("orvelle key store blocked"));
  });
}

/** One transaction on the store, with its own connection, closed again when it completes. */
async function withStore<T>(
  mode: IDBTransactionMode,
  work: (store: IDBObjectStore) => IDBRequest<T> | void,
): Promise<T | undefined> {
  const db = await openDatabase();
  try {
    return await new Promise<T | undefined>((resolve, reject) => {
      const transaction = db.transaction(KEY_STORE, mode);
      const request = work(transaction.objectStore(KEY_STORE));
      transaction.oncomplete = () => resolve(request ? request.result : undefined);
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error ?? new Error("orvelle key store aborted"));
    });
  } finally {
    db.close();
  }
}

/** Keeps the key for this session (on the device too) and announces it; storage errors are ignored. */
export async function rememberWrappingKey(session: Session, key: CryptoKey): Promise<CryptoKey> {
  const id = sessionCacheId(session);
  if (id) {
    memory.set(id, key);
    try {
      await withStore("readwrite", (store) => void store.put(key, id));
    } catch (error) {
      console.warn("orvelle key store", error);
    }
  } else {
    pageOnly.set(session.user.id, key);
  }
  window.dispatchEvent(new Event(CREDENTIAL_EVENT));
  return key;
}

/** Derives the wrapping key from the password and remembers it for the session. */
export async function rememberPassword(password: string, session: Session): Promise<CryptoKey> {
  return rememberWrappingKey(session, await deriveWrappingKey(session.user.id, password));
}

/** The remembered key of this session, or null; storage errors give null. */
export async function recallWrappingKey(session: Session): Promise<CryptoKey | null> {
  const id = sessionCacheId(session);
  if (!id) return pageOnly.get(session.user.id) ?? null;
  const known = memory.get(id);
  if (known) return known;
  try {
    const stored = await withStore<unknown>("readonly", (store) => store.get(id));
    return stored instanceof CryptoKey ? stored : null;
  } catch {
    return null;
  }
}

/** Forgets the key of this session, in memory and on the device; storage errors are ignored. */
export async function forgetWrappingKey(session: Session | null): Promise<void> {
  if (!session) return;
  pageOnly.delete(session.user.id);
  const id = sessionCacheId(session);
  if (!id) return;
  memory.delete(id);
  try {
    await withStore("readwrite", (store) => void store.delete(id));
  } catch (error) {
    console.warn("orvelle key store", error);
  }
}

/**
 * Forgets the keys of every session but `session` (all of them when it is null): a
 * session that ended elsewhere, or a sign-out, must not leave its key on the device.
 */
export async function forgetOtherWrappingKeys(session: Session | null): Promise<void> {
  const keep = session ? sessionCacheId(session) : null;
  for (const id of memory.keys()) if (id !== keep) memory.delete(id);
  for (const user of pageOnly.keys()) if (user !== session?.user.id) pageOnly.delete(user);
  if (typeof indexedDB === "undefined") return;
  try {
    await withStore("readwrite", (store) => {
      const cursor = store.openKeyCursor();
      cursor.onsuccess = () => {
        const at = cursor.result;
        if (!at) return;
        if (at.key !== keep) store.delete(at.key);
        at.continue();
      };
    });
  } catch (error) {
    console.warn("orvelle key store", error);
  }
}

/** Tests start each case with nothing remembered in memory. */
export function forgetMemoryForTests(): void {
  memory.clear();
  pageOnly.clear();
}
