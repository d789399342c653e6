// The orvelle formats against the frozen vectors of the independent writer, and every refusal.
import { readFileSync, writeFileSync } from "node:fs";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import {
  base64UrlDecode,
  base64UrlEncode,
  compactJson,
  deriveWrappingKey,
  importOrvelleKey,
  INVALID_KEY_ENVELOPE,
  INVALID_RECORD,
  INVALID_RECOVERY_KEY,
  openRecord,
  orvelleKeyFingerprint,
  sealRecord,
  unwrapOrvelleKey,
} from "./orvelleFormat";
import { makeVectors, type OrvelleVectors } from "./testing/orvelleVectors";
import { fingerprintOf, keyText, seal, wrappingKeyBytes, writeJson } from "./testing/orvelleWriter.mjs";

const fixture = new URL("./testing/orvelleVectors.json", import.meta.url);
// ORVELLE_WRITE_VECTORS=1 writes the fixture anew: only for a deliberate change of format.
if (process.env.ORVELLE_WRITE_VECTORS === "1") {
  writeFileSync(fixture, `${JSON.stringify(makeVectors(), null, 2)}\n`);
}
const vectors: OrvelleVectors = JSON.parse(readFileSync(fixture, "utf8"));

afterEach(() => {
  vi.restoreAllMocks();
});

/** The page seals with this IV instead of a random one. */
function fixIv(iv: string) {
  const bytes = base64UrlDecode(iv);
  vi.spyOn(crypto, "getRandomValues").mockImplementation(<T extends ArrayBufferView | null>(array: T): T => {
    (array as unknown as Uint8Array).set(bytes);
    return array;
  });
}

describe("frozen vectors", () => {
  it("the writer still gives exactly the frozen bytes", () => {
    expect(makeVectors()).toEqual(vectors);
  });

  it.each(vectors.records.map((r) => [r.name, r] as const))("the page opens %s to its value", async (_name, record) => {
    const key = await importOrvelleKey(vectors.key);
    expect(await openRecord(key, record.context, record.envelope)).toEqual(record.value);
  });

  it.each(vectors.records.map((r) => [r.name, r] as const))(
    "the page seals %s to the same bytes",
    async (_name, record) => {
      const key = await importOrvelleKey(vectors.key);
      fixIv(record.iv);
      expect(await sealRecord(key, record.context, record.value)).toBe(record.envelope);
    },
  );

  it("the fingerprint, and the password envelope opened with the password exactly as typed", async () => {
    expect(await orvelleKeyFingerprint(vectors.key)).toBe(vectors.fingerprint);
    const { userId, fingerprint, password } = vectors;
    const wrapping = await deriveWrappingKey(userId, password);
    expect(wrapping.extractable).toBe(false);
    expect(await unwrapOrvelleKey(wrapping, userId, fingerprint, vectors.passwordEnvelope.envelope)).toBe(vectors.key);
    // A trailing space is another password.
    const spaced = await deriveWrappingKey(userId, `${password} `);
    await expect(unwrapOrvelleKey(spaced, userId, fingerprint, vectors.passwordEnvelope.envelope)).rejects.toThrow();
    // The same password of another user is another key too.
    const other = await deriveWrappingKey("0b1c2d3e-0000-4000-8000-000000000000", password);
    await expect(unwrapOrvelleKey(other, userId, fingerprint, vectors.passwordEnvelope.envelope)).rejects.toThrow();
  });

  it("compact JSON escapes only what the format names, as the writer does", () => {
    for (const record of vectors.records) {
      expect(compactJson(record.value)).toBe(writeJson(record.value));
      expect(compactJson(record.context)).toBe(writeJson(record.context));
    }
    expect(compactJson({ a: ["\u0001\u007f", "ą🙂/<"] })).toBe('{"a":["\\u0001\u007f","ą🙂/<"]}');
  });
});

describe("base64url", () => {
  it.each([
    [[], ""],
    [[0xfb], "-w"],
    [[0xfb, 0xff], "-_8"],
    [[0xfb, 0xff, 0xbf], "-_-_"],
    [[0, 1, 2, 3], "AAECAw"],
  ])("%j ⇄ %s, without padding", (bytes, text) => {
    expect(base64UrlEncode(Uint8Array.from(bytes))).toBe(text);
    expect([...base64UrlDecode(text)]).toEqual(bytes);
  });

  it("decodes with padding as well, and refuses characters outside the alphabet", () => {
    expect([...base64UrlDecode("AAECAw==")]).toEqual([0, 1, 2, 3]);
    for (const bad of ["AA+B", "AA/B", "AA B", "A"]) expect(() => base64UrlDecode(bad)).toThrow();
  });
});

describe("importOrvelleKey", () => {
  const valid = vectors.key;
  // The last of 43 characters carries 4 bits of the key and 2 that must be zero.
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const stray = valid.slice(0, 42) + alphabet[alphabet.indexOf(valid[42]) + 1];

  it("gives a non-exportable AES-GCM key for sealing and opening", async () => {
    const key = await importOrvelleKey(valid);
    expect(key.extractable).toBe(false);
    expect(key.algorithm).toMatchObject({ name: "AES-GCM", length: 256 });
    expect([...key.usages].sort()).toEqual(["decrypt", "encrypt"]);
    await expect(crypto.subtle.exportKey("raw", key)).rejects.toThrow();
  });

  it.each([
    ["too short", valid.slice(0, 42)],
    ["too long", `${valid}A`],
    ["padded", `${valid}=`],
    ["with a character outside the alphabet", `+${valid.slice(1)}`],
    ["with stray bits in the last character", stray],
    ["empty", ""],
  ])("refuses a key text %s", async (_case, text) => {
    expect(base64UrlEncode(base64UrlDecode(valid))).toBe(valid);
    await expect(importOrvelleKey(text)).rejects.toThrow(INVALID_RECOVERY_KEY);
  });
});

describe("sealed records", () => {
  const [settings, entry] = vectors.records;
  const otherUser = "99999999-5b7d-4e8f-9a0b-1c2d3e4f5a6b";

  it("round trip with a fresh IV each time", async () => {
    const key = await importOrvelleKey(vectors.key);
    const value = { text: 'żółw \u0000 "', n: [1, 2.5, null, true] };
    const first = await sealRecord(key, ["u", "settings"], value);
    const second = await sealRecord(key, ["u", "settings"], value);
    expect(first).not.toBe(second);
    expect(first.split(".")[1]).toHaveLength(16);
    expect(await openRecord(key, ["u", "settings"], first)).toEqual(value);
  });

  const flip = (text: string, at: number) => text.slice(0, at) + (text[at] === "A" ? "B" : "A") + text.slice(at + 1);
  const [, iv, body] = entry.envelope.split(".");

  it.each([
    ["a changed IV", `v1.${flip(iv, 3)}.${body}`],
    ["a changed ciphertext", `v1.${iv}.${flip(body, 2)}`],
    ["a changed tag", `v1.${iv}.${flip(body, body.length - 3)}`],
    ["a cut-off tag", `v1.${iv}.${body.slice(0, -4)}`],
  ])("%s fails authentication", async (_case, text) => {
    const key = await importOrvelleKey(vectors.key);
    await expect(openRecord(key, entry.context, text)).rejects.toThrow();
  });

  it.each([
    ["another user", settings, [otherUser, "settings"]],
    ["a history context for settings", settings, [vectors.userId, "history", "settings"]],
    ["another row id", entry, [vectors.userId, "history", "01J9Z3K4A2"]],
    ["settings context for a history row", entry, [vectors.userId, "settings"]],
  ])("the wrong context (%s) fails, even with the right key", async (_case, record, context) => {
    const key = await importOrvelleKey(vectors.key);
    await expect(openRecord(key, context, record.envelope)).rejects.toThrow();
  });

  it("the wrong key fails", async () => {
    const key = await importOrvelleKey(keyText(new Uint8Array(32)));
    await expect(openRecord(key, entry.context, entry.envelope)).rejects.toThrow();
  });

  it.each([
    ["version v2", `v2.${iv}.${body}`],
    ["a fourth piece", `${entry.envelope}.x`],
    ["two pieces", `v1.${iv}`],
    ["an empty IV", `v1..${body}`],
    ["an empty ciphertext", `v1.${iv}.`],
    ["an IV of 11 bytes", `v1.${iv.slice(0, 15)}.${body}`],
    ["an IV of 13 bytes", `v1.${iv}AA.${body}`],
    ["an IV outside the alphabet", `v1.${iv.slice(0, 15)}+.${body}`],
    ["plain JSON", JSON.stringify(entry.value)],
  ])("%s is refused as an invalid record", async (_case, text) => {
    const key = await importOrvelleKey(vectors.key);
    await expect(openRecord(key, entry.context, text)).rejects.toThrow(INVALID_RECORD);
  });

  it("a plaintext that is not JSON fails to parse", async () => {
    const cipherKey = await importOrvelleKey(vectors.key);
    // The writer seals JSON only; this text is sealed by hand.
    const ivBytes = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await crypto.subtle.encrypt(
      { name: "AES-GCM", iv: ivBytes, additionalData: new TextEncoder().encode('["u","settings"]') },
      cipherKey,
      new TextEncoder().encode("{nie json"),
    );
    const text = `v1.${base64UrlEncode(ivBytes)}.${base64UrlEncode(new Uint8Array(sealed))}`;
    await expect(openRecord(cipherKey, ["u", "settings"], text)).rejects.toThrow(SyntaxError);
  });
});

describe("unwrapOrvelleKey", () => {
  const { userId, password } = vectors;
  const raw = () => Buffer.from(vectors.key, "base64url");
  let wrapping: CryptoKey;
  let wrappingBytes: Uint8Array;
  beforeAll(async () => {
    wrapping = await deriveWrappingKey(userId, password);
    wrappingBytes = wrappingKeyBytes(userId, password);
  });

  it.each([
    ["a value that is no string", () => 42],
    ["a key of another fingerprint", () => keyText(new Uint8Array(32).fill(7))],
    ["a text that is no key", () => "not a key"],
  ])("refuses an envelope holding %s", async (_case, value) => {
    const fingerprint = fingerprintOf(raw());
    const envelope = seal(wrappingBytes, [userId, "orvelle-key-v1", fingerprint], value());
    await expect(unwrapOrvelleKey(wrapping, userId, fingerprint, envelope)).rejects.toThrow(INVALID_KEY_ENVELOPE);
  });

  it("an envelope under another fingerprint does not open", async () => {
    const otherFingerprint = fingerprintOf(new Uint8Array(32));
    await expect(
      unwrapOrvelleKey(wrapping, userId, otherFingerprint, vectors.passwordEnvelope.envelope),
    ).rejects.toThrow();
  });
});
