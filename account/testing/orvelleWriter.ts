// Test tooling: writes orvelle records the way the add-on does, with Node's own crypto
// and its own JSON writer, independent of the page's code, so that the page is checked
// against the format and not against itself.
import { createCipheriv, createHash, pbkdf2Sync, randomBytes } from "node:crypto";

const SALT_PREFIX = "quietmeadowsz:vault:seal:k7:";

const b64url = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64url");

const shortEscapes: Record<string, string> = { "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t" };

function jsonString(text: string): string {
  let out = '"';
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (char === '"' || char === "\\") out += `\\${char}`;
    else if (shortEscapes[char]) out += shortEscapes[char];
    else if (code < 0x20) out += `\\u${code.toString(16).padStart(4, "0")}`;
    else out += char;
  }
  return `${out}"`;
}

/** Compact JSON: no white space outside strings, only the needed escapes. */
export function writeJson(value: unknown): string {
  if (value === null) return "null";
  if (typeof value === "string") return jsonString(value);
  if (typeof value === "number") return String(value);
  if (typeof value === "boolean") return value ? "true" : "false";
  if (Array.isArray(value)) return `[${value.map(writeJson).join(",")}]`;
  if (typeof value === "object") {
    const fields = Object.entries(value as Record<string, unknown>).filter(([, v]) => v !== undefined);
    return `{${fields.map(([k, v]) => `${jsonString(k)}:${writeJson(v)}`).join(",")}}`;
  }
  throw new TypeError(`no JSON for ${typeof value}`);
}

/** Seals `value` under `context` with a 32-byte key; a fixed IV only for frozen vectors. */
export function seal(key: Uint8Array, context: string[], value: unknown, iv: Uint8Array = randomBytes(12)): string {
  const cipher = createCipheriv("aes-256-gcm", key, iv, { authTagLength: 16 });
  cipher.setAAD(Buffer.from(writeJson(context), "utf8"));
  const body = Buffer.concat([cipher.update(Buffer.from(writeJson(value), "utf8")), cipher.final(), cipher.getAuthTag()]);
  return `v1.${b64url(iv)}.${b64url(body)}`;
}

export const keyText = (key: Uint8Array) => b64url(key);
export const fingerprintOf = (key: Uint8Array) => b64url(createHash("sha256").update(key).digest());

export function wrappingKeyBytes(userId: string, password: string): Uint8Array {
  return pbkdf2Sync(Buffer.from(password, "utf8"), Buffer.from(SALT_PREFIX + userId, "utf8"), 600_000, 32, "sha256");
}

/** The password envelope of the key, as the add-on stores it beside the fingerprint. */
export function passwordEnvelope(key: Uint8Array, userId: string, password: string, iv?: Uint8Array): string {
  return seal(wrappingKeyBytes(userId, password), [userId, "orvelle-key-v1", fingerprintOf(key)], keyText(key), iv);
}

export const sealSettings = (key: Uint8Array, userId: string, settings: unknown, iv?: Uint8Array) =>
  seal(key, [userId, "settings"], settings, iv);

export const sealHistory = (key: Uint8Array, userId: string, rowId: string, value: unknown, iv?: Uint8Array) =>
  seal(key, [userId, "history", rowId], value, iv);

/** A fresh orvelle key's bytes. */
export const newKey = (): Uint8Array => randomBytes(32);

/** The plaintext columns of an older history row (no payload). */
export function legacyHistoryRow(userId: string, entry: {
  id: string;
  timestamp: number;
  url?: string;
  rule?: string;
  category: string;
  reason?: string;
  durationMinutes?: number;
  kind?: string;
}) {
  return {
    user_id: userId,
    id: entry.id,
    encrypted_payload: "",
    timestamp_ms: entry.timestamp,
    url: entry.url ?? "",
    rule: entry.rule ?? "",
    category: entry.category,
    reason: entry.reason ?? "",
    duration_minutes: entry.durationMinutes ?? 0,
    kind: entry.kind ?? "",
  };
}

/** An encrypted history row with the plaintext columns blank. */
export function sealedHistoryRow(key: Uint8Array, userId: string, rowId: string, value: unknown) {
  return { ...legacyHistoryRow(userId, { id: rowId, timestamp: 0, category: "" }), encrypted_payload: sealHistory(key, userId, rowId, value) };
}
