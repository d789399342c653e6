// @vitest-environment happy-dom
// The wrapping-key store of backend sessions, on an in-memory IndexedDB.
import "fake-indexeddb/auto";
import type { Session } from "@supabase/supabase-js";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  CREDENTIAL_EVENT,
  forgetMemoryForTests,
  forgetOtherWrappingKeys,
  forgetWrappingKey,
  KEY_DATABASE,
  KEY_STORE,
  recallWrappingKey,
  rememberPassword,
  rememberWrappingKey,
  sessionCacheId,
} from "./orvelleKeys";

const b64 = (value: unknown) => Buffer.from(JSON.stringify(value)).toString("base64url");

function sessionOf(userId: string, claims: Record<string, unknown>): Session {
  return {
    access_token: `${b64({ alg: "HS256" })}.${b64(claims)}.sig`,
    user: { id: userId },
  } as unknown as Session;
}

const ala = "00000000-0000-4000-8000-00000000000a";
const ola = "00000000-0000-4000-8000-00000000000b";
const first = sessionOf(ala, { sub: ala, session_id: "s-1" });
const second = sessionOf(ala, { sub: ala, session_id: "s-2" });
const olas = sessionOf(ola, { sub: ola, session_id: "s-9" });

const newKey = () => crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);

/** The cache ids kept on the device. */
function storedIds(): Promise<IDBValidKey[]> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(KEY_DATABASE, 1);
    open.onupgradeneeded = () => open.result.createObjectStore(KEY_STORE);
    open.onsuccess = () => {
      const request = open.result.transaction(KEY_STORE).objectStore(KEY_STORE).getAllKeys();
      request.onsuccess = () => {
        open.result.close();
        resolve(request.result);
      };
      request.onerror = () => reject(request.error);
    };
  });
}

beforeEach(async () => {
  forgetMemoryForTests();
  await forgetOtherWrappingKeys(null);
});

describe("cache id", () => {
  it.each([
    ["sub and session_id", first, `${ala}/s-1`],
    ["no session_id", sessionOf(ala, { sub: ala }), null],
    ["an empty session_id", sessionOf(ala, { sub: ala, session_id: "" }), null],
    ["a session_id that is no text", sessionOf(ala, { sub: ala, session_id: 7 }), null],
    ["a sub of another user", sessionOf(ala, { sub: ola, session_id: "s-1" }), null],
    ["no readable payload", { access_token: "abc", user: { id: ala } } as unknown as Session, null],
  ])("from a token with %s", (_case, session, id) => {
    expect(sessionCacheId(session)).toBe(id);
  });
});

describe("remembering", () => {
  it("keeps the key on the device for a reload, announces it, and forgets it at sign-out", async () => {
    const announced = vi.fn();
    window.addEventListener(CREDENTIAL_EVENT, announced);
    const key = await newKey();
    expect(await rememberWrappingKey(first, key)).toBe(key);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(await storedIds()).toEqual([`${ala}/s-1`]);

    // A reload: memory is gone, the device still has it.
    forgetMemoryForTests();
    const recalled = await recallWrappingKey(first);
    expect(recalled).toBeInstanceOf(CryptoKey);
    expect(recalled!.extractable).toBe(false);
    expect(await recallWrappingKey(second)).toBeNull();

    await forgetWrappingKey(first);
    expect(await recallWrappingKey(first)).toBeNull();
    expect(await storedIds()).toEqual([]);
    window.removeEventListener(CREDENTIAL_EVENT, announced);
  });

  it("a password key works for the session it was derived in", async () => {
    const key = await rememberPassword("hasło ", first);
    expect(key.algorithm).toMatchObject({ name: "AES-GCM", length: 256 });
    expect(await recallWrappingKey(first)).toBe(key);
  });

  it("without a session id the key is kept for the page only, and still announced", async () => {
    const announced = vi.fn();
    window.addEventListener(CREDENTIAL_EVENT, announced);
    const bare = sessionOf(ala, { sub: ala });
    const key = await newKey();
    await rememberWrappingKey(bare, key);
    expect(announced).toHaveBeenCalledTimes(1);
    expect(await recallWrappingKey(bare)).toBe(key);
    expect(await storedIds()).toEqual([]);
    await forgetWrappingKey(bare);
    expect(await recallWrappingKey(bare)).toBeNull();
    window.removeEventListener(CREDENTIAL_EVENT, announced);
  });

  it("keeping one session forgets every other, in memory and on the device", async () => {
    const kept = await newKey();
    await rememberWrappingKey(first, await newKey());
    await rememberWrappingKey(second, kept);
    await rememberWrappingKey(olas, await newKey());
    await rememberWrappingKey(sessionOf(ola, { sub: ola }), await newKey());
    await forgetOtherWrappingKeys(second);
    expect(await storedIds()).toEqual([`${ala}/s-2`]);
    expect(await recallWrappingKey(second)).toBe(kept);
    expect(await recallWrappingKey(first)).toBeNull();
    expect(await recallWrappingKey(olas)).toBeNull();
    expect(await recallWrappingKey(sessionOf(ola, { sub: ola }))).toBeNull();

    await forgetOtherWrappingKeys(null);
    expect(await storedIds()).toEqual([]);
    expect(await recallWrappingKey(second)).toBeNull();
  });

  it("a broken object database neither fails remembering nor recalling", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const open = vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new Error("no database");
    });
    const key = await newKey();
    expect(await rememberWrappingKey(first, key)).toBe(key);
    expect(await recallWrappingKey(first)).toBe(key);
    forgetMemoryForTests();
    expect(await recallWrappingKey(first)).toBeNull();
    await forgetWrappingKey(first);
    await forgetOtherWrappingKeys(null);
    open.mockRestore();
    vi.restoreAllMocks();
  });
});
