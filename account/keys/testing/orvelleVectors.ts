// Test tooling: the frozen orvelle test vectors, made by the independent writer with fixed
// keys and IVs. `orvelleVectors.json` holds its output; the tests check that the writer
// still gives exactly that and that the page opens and reproduces it.
import { fingerprintOf, keyText, legacyHistoryRow, passwordEnvelope, seal } from "./orvelleWriter.mjs";

export interface SealedVector {
  name: string;
  context: string[];
  iv: string;
  value: unknown;
  envelope: string;
}

export interface OrvelleVectors {
  userId: string;
  key: string;
  fingerprint: string;
  password: string;
  passwordEnvelope: { iv: string; envelope: string };
  records: SealedVector[];
  legacyRows: ReturnType<typeof legacyHistoryRow>[];
}

const bytes = (from: number, length: number) => Uint8Array.from({ length }, (_, i) => (from + i * 7) & 0xff);
const b64 = (b: Uint8Array) => Buffer.from(b).toString("base64url");

export function makeVectors(): OrvelleVectors {
  const userId = "3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b";
  const key = bytes(11, 32);
  const password = "Zielona łąka 42!";
  const records: Omit<SealedVector, "envelope" | "iv">[] = [
    {
      name: "settings with a field this program does not know",
      context: [userId, "settings"],
      value: {
        blocked: ["Example.com", "news.example.org/sport"],
        unlockMode: "PAUSE_AND_REASON",
        language: "pl",
        theme: "DARK",
        resolution: "SHOW_BLOCKED_INFO_PAGE",
        counterShow: false,
        counterPeriod: "TODAY",
        schedule: { from: "08:00", days: [1, 2, 3] },
      },
    },
    {
      name: "an unlock whose reason needs every kind of escape",
      context: [userId, "history", "01J9Z3K4A1"],
      value: {
        id: "01J9Z3K4A1",
        timestamp: 1733390000123,
        url: 'https://example.com/a?b=c&d="e"',
        rule: "example.com",
        category: "RUMINATION",
        reason: 'Cytat "tak" \\ ukośnik\nnowa linia\ttab\b\f\r\u0001\u001f zażółć 🙂 </script>',
        durationMinutes: 5,
        kind: "SITE_UNLOCK",
      },
    },
    {
      name: "an unlock of the settings panel with a category of a newer add-on",
      context: [userId, "history", "01J9Z3K4A2"],
      value: {
        id: "01J9Z3K4A2",
        timestamp: 1733390600000,
        url: "",
        rule: "",
        category: "CURIOSITY",
        reason: "",
        durationMinutes: 2,
        kind: "SETTINGS_UNLOCK",
      },
    },
    {
      name: "a tombstone of this program",
      context: [userId, "history", "delete-6f1c3a52-8e0b-4d7a-9c21-5b3e8f0a1d44"],
      value: { id: "delete-6f1c3a52-8e0b-4d7a-9c21-5b3e8f0a1d44", entryIds: ["01J9Z3K4A1"] },
    },
    {
      name: "a tombstone of the add-on with a cut-off",
      context: [userId, "history", "delete-all-1"],
      value: { id: "delete-all-1", entryIds: [], through: 1733390000000 },
    },
  ];
  const sealed = records.map((record, index) => {
    const iv = bytes(100 + index * 13, 12);
    return { ...record, iv: b64(iv), envelope: seal(key, record.context, record.value, iv) };
  });
  const envelopeIv = bytes(200, 12);
  return {
    userId,
    key: keyText(key),
    fingerprint: fingerprintOf(key),
    password,
    passwordEnvelope: { iv: b64(envelopeIv), envelope: passwordEnvelope(key, userId, password, envelopeIv) },
    records: sealed,
    legacyRows: [
      legacyHistoryRow(userId, {
        id: "00-legacy-1",
        timestamp: 1733300000000,
        url: "https://old.example/",
        rule: "old.example",
        category: "BOREDOM",
        reason: "stary wpis",
        durationMinutes: 10,
        kind: "SITE_UNLOCK",
      }),
      legacyHistoryRow(userId, { id: "00-legacy-2", timestamp: 1733300500000, category: "", kind: "SITE_UNLOCK" }),
    ],
  };
}
