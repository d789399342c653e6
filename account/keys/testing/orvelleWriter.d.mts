// Types of the independent orvelle record writer, for TypeScript tests.
export function writeJson(value: unknown): string;
export function seal(key: Uint8Array, context: string[], value: unknown, iv?: Uint8Array): string;
export function openSealed(key: Uint8Array, context: string[], envelope: string): unknown;
export function keyText(key: Uint8Array): string;
export function fingerprintOf(key: Uint8Array): string;
export function wrappingKeyBytes(userId: string, password: string): Uint8Array;
export function passwordEnvelope(key: Uint8Array, userId: string, password: string, iv?: Uint8Array): string;
export function sealSettings(key: Uint8Array, userId: string, settings: unknown, iv?: Uint8Array): string;
export function sealHistory(key: Uint8Array, userId: string, rowId: string, value: unknown, iv?: Uint8Array): string;
export function newKey(): Uint8Array;

export type HistoryRow = {
  user_id: string;
  id: string;
  encrypted_payload: string;
  timestamp_ms: number;
  url: string;
  rule: string;
  category: string;
  reason: string;
  duration_minutes: number;
  kind: string;
};

/** The plaintext columns of an older history row (no payload). */
export function legacyHistoryRow(
  userId: string,
  entry: {
    id: string;
    timestamp: number;
    url?: string;
    rule?: string;
    category: string;
    reason?: string;
    durationMinutes?: number;
    kind?: string;
  },
): HistoryRow;
/** An encrypted history row with the plaintext columns blank. */
export function sealedHistoryRow(key: Uint8Array, userId: string, rowId: string, value: unknown): HistoryRow;
