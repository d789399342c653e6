// The formats shared with the orvelle add-on: base64url text, the orvelle key and its
// fingerprint, sealed records and the password envelope. Keys stay non-exportable
// objects of the platform's cryptography; no key bytes are ever read back.

export const INVALID_RECOVERY_KEY = "Invalid recovery key.";
export const INVALID_RECORD = "Invalid encrypted record.";
export const INVALID_KEY_ENVELOPE = "Invalid Orvelle key envelope.";

/** The add-on derives the same wrapping key, so this text must never change. */
const WRAPPING_SALT_PREFIX = "quietmeadowsz:vault:seal:k7:";
const WRAPPING_ITERATIONS = 600_000;
const VERSION = "v1";
const IV_BYTES = 12;

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const alphabetIndex = new Map([...alphabet].map((char, index) => [char, index]));

/** Base64url without padding. */
export function base64UrlEncode(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 3) {
    const chunk = (bytes[i] << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    const chars = Math.min(4, Math.ceil(((bytes.length - i) * 8) / 6));
    for (let c = 0; c < chars; c++) text += alphabet[(chunk >> (18 - 6 * c)) & 63];
  }
  return text;
}

/** Base64url with or without padding; any other character is refused. */
export function base64UrlDecode(text: string): Uint8Array<ArrayBuffer> {
  const body = text.replace(/={1,2}$/, "");
  if (body.length % 4 === 1) throw new SyntaxError("Invalid base64url text.");
  const bytes = new Uint8Array(Math.floor((body.length * 6) / 8));
  let buffer = 0;
  let bits = 0;
  let at = 0;
  for (const char of body) {
    const value = alphabetIndex.get(char);
    if (value === undefined) throw new SyntaxError("Invalid base64url character.");
    buffer = ((buffer << 6) | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes[at++] = (buffer >> bits) & 0xff;
    }
  }
  return bytes;
}

const utf8 = new TextEncoder();
// fatal: a plaintext that is not UTF-8 is a broken record, not text to guess at.
const fromUtf8 = new TextDecoder("utf-8", { fatal: true });

/**
 * Compact JSON as the add-on writes it: JSON.stringify already escapes only the quotation
 * mark, the reverse solidus and control characters (as \b \f \n \r \t or lower-case \u00xx).
 */
export function compactJson(value: unknown): string {
  const text = JSON.stringify(value);
  if (text === undefined) throw new TypeError("The value has no JSON form.");
  return text;
}

function keyBytes(text: string): Uint8Array<ArrayBuffer> {
  if (!/^[A-Za-z0-9_-]{43}$/.test(text)) throw new Error(INVALID_RECOVERY_KEY);
  const bytes = base64UrlDecode(text);
  // The last character must carry no stray bits.
  if (base64UrlEncode(bytes) !== text) throw new Error(INVALID_RECOVERY_KEY);
  return bytes;
}

/** The orvelle key from its 43-character text form, usable for sealing and opening only. */
export async function importOrvelleKey(text: string): Promise<CryptoKey> {
  const bytes = keyBytes(text);
  return crypto.subtle.importKey("raw", bytes, { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
}

/** Base64url of the SHA-256 digest of the key's bytes. */
export async function orvelleKeyFingerprint(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", keyBytes(text));
  return base64UrlEncode(new Uint8Array(digest));
}

/** Seals `value` under `context` with a fresh IV: "v1.<iv>.<ciphertext and tag>". */
export async function sealRecord(key: CryptoKey, context: readonly string[], value: unknown): Promise<string> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await crypto.subtle.encrypt(
    { name: "AES-GCM", iv, additionalData: utf8.encode(compactJson(context)), tagLength: 128 },
    key,
    utf8.encode(compactJson(value)),
  );
  return `${VERSION}.${base64UrlEncode(iv)}.${base64UrlEncode(new Uint8Array(sealed))}`;
}

/** Opens a sealed record; a wrong key, a wrong context or any change fails authentication. */
export async function openRecord(key: CryptoKey, context: readonly string[], text: string): Promise<unknown> {
  const pieces = text.split(".");
  if (pieces.length !== 3 || pieces[0] !== VERSION || pieces[1] === "" || pieces[2] === "") {
    throw new Error(INVALID_RECORD);
  }
  let iv: Uint8Array<ArrayBuffer>;
  let sealed: Uint8Array<ArrayBuffer>;
  try {
    iv = base64UrlDecode(pieces[1]);
    sealed = base64UrlDecode(pieces[2]);
  } catch {
    throw new Error(INVALID_RECORD);
  }
  if (iv.length !== IV_BYTES) throw new Error(INVALID_RECORD);
  const plain = await crypto.subtle.decrypt(
    { name: "AES-GCM", iv, additionalData: utf8.encode(compactJson(context)), tagLength: 128 },
    key,
    sealed,
  );
  return JSON.parse(fromUtf8.decode(plain));
}

/** The wrapping key of the password envelope; the password is used exactly as typed. */
export async function deriveWrappingKey(userId: string, password: string): Promise<CryptoKey> {
  const secret = await crypto.subtle.importKey("raw", utf8.encode(password), "PBKDF2", false, ["deriveKey"]);
  return crypto.subtle.deriveKey(
    {
      name: "PBKDF2",
      hash: "SHA-256",
      iterations: WRAPPING_ITERATIONS,
      salt: utf8.encode(WRAPPING_SALT_PREFIX + userId),
    },
    secret,
    { name: "AES-GCM", length: 256 },
    false,
    ["encrypt", "decrypt"],
  );
}

/** The orvelle key's text form out of the password envelope; a wrong password fails to open it. */
export async function unwrapOrvelleKey(
  wrappingKey: CryptoKey,
  userId: string,
  fingerprint: string,
  envelope: string,
): Promise<string> {
  const value = await openRecord(wrappingKey, [userId, "orvelle-key-v1", fingerprint], envelope);
  if (typeof value !== "string") throw new Error(INVALID_KEY_ENVELOPE);
  let actual: string;
  try {
    actual = await orvelleKeyFingerprint(value);
  } catch {
    throw new Error(INVALID_KEY_ENVELOPE);
  }
  if (actual !== fingerprint) throw new Error(INVALID_KEY_ENVELOPE);
  return value;
}
