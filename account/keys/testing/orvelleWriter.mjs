// Test tooling: writes orvelle records the way the add-on does, with Node's own crypto
// and its own JSON writer, independent of the page's code, so that the page is checked
// against the format and not against itself.
import { createCipheriv, createDecipheriv, createHash, pbkdf2Sync, randomBytes } from "node:crypto";

const SALT_PREFIX = "quietmeadowsz:vault:seal:k7:";

const b64url = (bytes) => Buffer.from(bytes).toString("base64url");

const shortEscapes = { "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t" };

function jsonString(text) {
  let out = '"';
  for (const char of text) {
    const code = char.codePointAt(0);
    if (char === '"' || char === "\\") out += `\\${char}`;
    else if (shortEscapes[char]) out += shortEscapes[char];
    else if (code < 0x20) out += `\\u${code.toString(16).padStart(4, "0")}`;
    else out += char;
  }
  return `${out}"`;
}

/** Compact JSON: no white space outside strings, only the needed escapes. */
export function writeJson(value) {
  if (value === null) return "null";
  if (typeof value === "string") return jsonString(value);
  if (typeof value === "number") return String(value);
  if (typeof value === "boolean") return value ? "true" : "false";
  if (Array.isArray(value)) return `[${value.map(writeJson).join(",")}]`;
  if (typeof value === "object") {
    const fields = Object.entries(value).filter(([, v]) => v !== undefined);
    return `{${fields.map(([k, v]) => `${jsonString(k)}:${writeJson(v)}`).join(",")}}`;
  }
  throw new TypeError(`no JSON for ${typeof value}`);
}

/** Seals `value` under `context` with a 32-byte key; a fixed IV only for frozen vectors. */
export function seal(key, context, value, iv = randomBytes(12)) {
  const cipher = createCipheriv("aes-256-gcm", key, iv, { authTagLength: 16 });
  cipher.setAAD(Buffer.from(writeJson(context), "utf8"));
  const body = Buffer.concat([
    cipher.update(Buffer.from(writeJson(value), "utf8")),
    cipher.final(),
    cipher.getAuthTag(),
  ]);
  return `v1.${b64url(iv)}.${b64url(body)}`;
}

/** Opens what `seal` (or the page) wrote under `context`; throws when it does not open. */
export function openSealed(key, context, envelope) {
  const [version, iv, body, ...rest] = envelope.split(".");
  if (version !== "v1" || rest.length > 0 || !body) throw new Error(`not a v1 envelope: ${envelope}`);
  const bytes = Buffer.from(body, "base64url");
  const decipher = createDecipheriv("aes-256-gcm", key, Buffer.from(iv, "base64url"), { authTagLength: 16 });
  decipher.setAAD(Buffer.from(writeJson(context), "utf8"));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  const text = Buffer.concat([decipher.update(bytes.subarray(0, bytes.length - 16)), decipher.final()]).toString(
    "utf8",
  );
  return JSON.parse(text);
}

export const keyText = (key) => b64url(key);
export const fingerprintOf = (key) => b64url(createHash("sha256").update(key).digest());

export function wrappingKeyBytes(userId, password) {
  return pbkdf2Sync(Buffer.from(password, "utf8"), Buffer.from(SALT_PREFIX + userId, "utf8"), 600_000, 32, "sha256");
}

/** The password envelope of the key, as the add-on stores it beside the fingerprint. */
export function passwordEnvelope(key, userId, password, iv) {
  return seal(wrappingKeyBytes(userId, password), [userId, "orvelle-key-v1", fingerprintOf(key)], keyText(key), iv);
}

export const sealSettings = (key, userId, settings, iv) => seal(key, [userId, "settings"], settings, iv);

export const sealHistory = (key, userId, rowId, value, iv) => seal(key, [userId, "history", rowId], value, iv);

/** A fresh orvelle key's bytes. */
export const newKey = () => randomBytes(32);

/** The plaintext columns of an older history row (no payload). */
export function legacyHistoryRow(userId, entry) {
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
export function sealedHistoryRow(key, userId, rowId, value) {
  return {
    ...legacyHistoryRow(userId, { id: rowId, timestamp: 0, category: "" }),
    encrypted_payload: sealHistory(key, userId, rowId, value),
  };
}
