// The online journal's functions against the local journal: every catalogue key, run on
// the same fixture on both, gives the same rows and changes the same rows; and every
// refused request changes nothing.
import type { SupabaseClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { catalogue, type CatalogueKey } from "../../store/catalogue";
import type { SqlParam } from "../../store/journalDb";
import { openSqliteJournal, sqliteText, type SqliteJournal } from "../../store/testing/sqliteJournal";
import { signJwt } from "../standin/jwt.mjs";
import { clientFor, newUser, startBackend, type SignedIn, type Standin } from "./harness";

type Step = [CatalogueKey, SqlParam[]];

const tag = '["joga"]';
// One person's days, thoughts, messages and settings, in the order the program would run them.
const script: Step[] = [
  ["entriesAll", []],
  ["insertEntry", [3, 2, 7.5, 1, 0, 1, "Dobry dzień", "2026-03-01T20:00:00.000Z", tag, "e1", "2026-03-01"]],
  ["insertEntry", [4, 1, null, 0, 1, 0, "", "2026-03-02T21:00:00.000Z", "[]", "e2", "2026-03-02"]],
  ["insertEntry", [2, 5, 6, 0, 0, 0, "Trzeci", "2026-03-04T08:00:00.000Z", "[]", "e3", "2026-03-04"]],
  [
    "importEntries",
    [
      JSON.stringify([
        [4, 2, 6.5, 0, 1, 1, 'Z pliku; "cytat"', '["basen","joga"]', "i1", "2026-03-06"],
        [1, 5, null, 1, 0, 0, "", "[]", "i2", "2026-03-05"],
      ]),
      "2026-03-07T09:00:00.000Z",
    ],
  ],
  ["entry", ["2026-03-02"]],
  ["entry", ["2026-03-03"]],
  ["updateEntry", [5, 1, 8.25, 1, 1, 1, "Poprawiony", "2026-03-02T22:00:00.000Z", '["joga","rower"]', "e2"]],
  ["updateEntry", [1, 1, 1, 0, 0, 0, "x", "2026-03-02T22:00:00.000Z", "[]", "no-such-entry"]],
  ["entriesRange", ["2026-03-02", "2026-03-04"]],
  ["entriesRange", ["2026-03-05", "2026-03-09"]],
  ["entriesAll", []],
  ["activityTags", []],
  ["addActivityTag", ["joga", "Joga"]],
  ["addActivityTag", ["rower", "Rower"]],
  ["addActivityTag", ["joga", "JOGA"]],
  ["addActivityTag", ["basen", "Basen"]],
  ["removeActivityTag", ["joga"]],
  ["addActivityTag", ["taniec", "Taniec"]],
  ["addActivityTag", ["czytanie", "Czytanie"]],
  ["addActivityTag", ["gotowanie", "Gotowanie"]],
  ["addActivityTag", ["szósty", "Szósty"]],
  ["activityTags", []],
  ["removeActivityTag", ["nie-ma"]],
  ["parkThought", ["t1", "Myśl pierwsza", "2026-03-02T05:00:00.000Z", "2026-03-01T18:00:00.000Z"]],
  ["parkThought", ["t2", "Myśl druga", "2026-03-03T05:00:00.000Z", "2026-03-02T18:00:00.000Z"]],
  ["parkThought", ["t3", "Myśl trzecia", "2026-03-05T05:00:00.000Z", "2026-03-04T18:00:00.000Z"]],
  ["reviewThoughts", ["2026-03-03T06:00:00.000Z"]],
  ["reviewThought", ["important", "2026-03-03T07:00:00.000Z", "t1"]],
  ["reviewThought", ["therapy", "2026-03-03T07:05:00.000Z", "t2"]],
  ["addTherapyThought", ["t4", "Na terapię", "2026-03-03T08:00:00.000Z"]],
  ["addTherapyThought", ["t4", "Powtórka", "2026-03-03T09:00:00.000Z"]],
  ["therapyThoughts", []],
  ["reviewThoughts", ["2026-03-06T06:00:00.000Z"]],
  ["thoughtStats", ["2026-03-01T00:00:00.000Z"]],
  ["thoughtStats", ["2026-03-03T07:01:00.000Z"]],
  ["lockMessage", ["m1", "Ola", "Treść pierwsza", "2026-03-02T10:00:00.000Z", "2026-03-01T10:00:00.000Z"]],
  ["lockMessage", ["m2", "", "Treść druga", "2026-03-03T12:00:00.000Z", "2026-03-02T12:00:00.000Z"]],
  ["lockMessage", ["m3", "Jan", "Treść trzecia", "2026-03-05T09:00:00.000Z", "2026-03-04T09:00:00.000Z"]],
  ["messages", []],
  ["dashboardCounts", ["2026-03-03T13:00:00.000Z"]],
  ["dueMessages", ["2026-03-03T13:00:00.000Z"]],
  ["markNotified", ["2026-03-03T13:00:00.000Z"]],
  ["dueMessages", ["2026-03-03T13:00:00.000Z"]],
  ["postponeMessage", ["2026-03-04T13:00:00.000Z", "2026-03-03T13:00:00.000Z", "m2"]],
  ["dueMessages", ["2026-03-04T14:00:00.000Z"]],
  ["markMessageSent", ["2026-03-03T14:00:00.000Z", "m1"]],
  ["markMessageSent", ["2026-03-03T15:00:00.000Z", "m1"]],
  ["deleteMessage", ["2026-03-03T16:00:00.000Z", "m3"]],
  ["messages", []],
  ["messageStats", ["2026-03-05T00:00:00.000Z", "2026-03-01T00:00:00.000Z"]],
  ["messageStats", ["2026-03-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z"]],
  ["dashboardCounts", ["2026-03-05T00:00:00.000Z"]],
  ["setting", ["reminder"]],
  ["setSetting", ["reminder", "21:00"]],
  ["setSetting", ["reminder", "20:30"]],
  ["setting", ["reminder"]],
  // A value that would break out of a concatenated statement is stored as it is.
  ["setSetting", ["x'); DROP TABLE settings; --", "v"]],
  ["setting", ["x'); DROP TABLE settings; --"]],
];

// The table each writing statement changes, with the order to compare its rows in.
const tableOf: Partial<Record<CatalogueKey, [string, string]>> = {
  insertEntry: ["day_entries", "id"],
  importEntries: ["day_entries", "id"],
  updateEntry: ["day_entries", "id"],
  addActivityTag: ["activity_tags", "name_key"],
  removeActivityTag: ["activity_tags", "name_key"],
  parkThought: ["thoughts", "id"],
  reviewThought: ["thoughts", "id"],
  addTherapyThought: ["thoughts", "id"],
  lockMessage: ["messages", "id"],
  postponeMessage: ["messages", "id"],
  markMessageSent: ["messages", "id"],
  deleteMessage: ["messages", "id"],
  markNotified: ["messages", "id"],
  setSetting: ["settings", "key"],
};
// Every journal table with its key column, the order to compare rows in.
const journalTables: [string, string][] = [
  ["day_entries", "id"],
  ["activity_tags", "name_key"],
  ["thoughts", "id"],
  ["messages", "id"],
  ["settings", "key"],
];

function runLocal(local: SqliteJournal, key: CatalogueKey, args: SqlParam[]): unknown {
  const statement = local.raw.prepare(sqliteText(catalogue[key]));
  const named = args.length ? [Object.fromEntries(args.map((value, i) => [String(i + 1), value]))] : [];
  if (statement.reader) return statement.all(...named);
  return { rowsAffected: statement.run(...named).changes };
}

async function runOnline(user: SignedIn, key: CatalogueKey, args: SqlParam[]): Promise<unknown> {
  const { data, error } =
    key === "importEntries"
      ? await user.client.rpc("journal_import_entries", { owner: user.id, entries: args[0], at: args[1] })
      : await user.client.rpc("journal_request", { owner: user.id, operation: key, args });
  if (error) throw new Error(`${key}: ${error.message}`);
  return data;
}

describe("journal_request and the local catalogue", () => {
  let backend: Standin;
  let user: SignedIn;
  let other: SignedIn;
  let otherRowsBefore: unknown;
  const local = openSqliteJournal();

  // The owner's rows of a table as the local journal has them: its columns, its order.
  async function onlineRows(table: string, order: string, owner: string) {
    const columns = (local.raw.prepare(`SELECT name FROM pragma_table_info('${table}')`).all() as { name: string }[])
      .map((column) => `"${column.name}"`)
      .join(", ");
    return backend.query(`select ${columns} from public.${table} where user_id = $1 order by ${order} collate "C"`, [
      owner,
    ]);
  }

  async function allRows(owner: string) {
    return Promise.all(journalTables.map(([table, order]) => onlineRows(table, order, owner)));
  }

  beforeAll(async () => {
    backend = await startBackend();
    user = await newUser(backend);
    other = await newUser(backend);
    // Another user with the same ids, days, tags and setting keys, written first.
    for (const [key, args] of script) {
      const changed = args.map((value) => (value === "Dobry dzień" ? "Cudzy dzień" : value));
      if (!local.raw.prepare(sqliteText(catalogue[key])).reader) await runOnline(other, key, changed);
    }
    await runOnline(other, "setSetting", ["reminder", "07:00"]);
    otherRowsBefore = await allRows(other.id);
  });

  afterAll(async () => {
    local.close();
    await backend?.stop();
  });

  // The exchange's own bookkeeping runs only on the device's copy and has no online twin.
  it("covers every catalogue key but the exchange's", () => {
    expect(new Set(script.map(([key]) => key))).toEqual(
      new Set(Object.keys(catalogue).filter((key) => !key.startsWith("sync"))),
    );
  });

  for (const [index, [key, args]] of script.entries()) {
    it(`step ${index + 1}: ${key} ${JSON.stringify(args)}`, async () => {
      const expected = runLocal(local, key, args);
      const online = await runOnline(user, key, args);
      expect(online).toEqual(expected);
      if (Array.isArray(expected)) {
        // Same columns in the same order, not only the same values.
        expect((online as object[]).map(Object.keys)).toEqual(expected.map((row) => Object.keys(row)));
      }
      const table = tableOf[key];
      if (table) {
        const localRows = local.raw.prepare(`SELECT * FROM ${table[0]} ORDER BY ${table[1]}`).all();
        expect(await onlineRows(table[0], table[1], user.id)).toEqual(localRows);
      }
      if (key === "dashboardCounts") {
        const { data, error } = await user.client.rpc("journal_dashboard_counts", { owner: user.id, as_of: args[0] });
        expect(error).toBeNull();
        expect(data).toEqual(expected);
      }
    });
  }

  it("left the other user's journal as it was", async () => {
    expect(await allRows(other.id)).toEqual(otherRowsBefore);
    const { data } = await other.client.rpc("journal_request", {
      owner: other.id,
      operation: "setting",
      args: ["reminder"],
    });
    expect(data).toEqual([{ value: "07:00" }]);
  });
});

describe("refused requests", () => {
  let backend: Standin;
  let user: SignedIn;
  let other: SignedIn;
  let anon: SupabaseClient;

  async function snapshot() {
    return Promise.all(
      journalTables.map(([table, order]) => backend.query(`select * from public.${table} order by user_id, ${order}`)),
    );
  }

  const jwtSecret = "refusal-tests-secret";

  beforeAll(async () => {
    backend = await startBackend({ jwtSecret });
    user = await newUser(backend);
    other = await newUser(backend);
    anon = clientFor(backend);
    for (const who of [user, other]) {
      await runOnline(who, "insertEntry", [3, 3, 7, 0, 0, 0, "", "2026-03-01T20:00:00.000Z", "[]", "e1", "2026-03-01"]);
      await runOnline(who, "setSetting", ["reminder", "21:00"]);
    }
  });

  afterAll(async () => {
    await backend?.stop();
  });

  const insertArgs = (...changes: [number, unknown][]) => {
    const args: unknown[] = [3, 2, 7.5, 1, 0, 1, "n", "2026-03-02T20:00:00.000Z", "[]", "e2", "2026-03-02"];
    for (const [i, value] of changes) args[i] = value;
    return args;
  };

  // Two entries: a free day, then 2026-03-01 (taken unless `second` says otherwise); `change` alters the first.
  const importArgs = (change?: [number, unknown], second = "2026-03-01") => {
    const first: unknown[] = [3, 2, 7.5, 1, 0, 1, "n", "[]", "i1", "2026-03-08"];
    if (change) first[change[0]] = change[1];
    return JSON.stringify([first, [3, 3, null, 0, 0, 0, "", "[]", "i2", second]]);
  };

  // [name, who calls, function, arguments (owner "self" / "other"), expected message, HTTP status]
  const cases: [string, "user" | "anon", string, Record<string, unknown>, RegExp, number][] = [
    [
      "no login",
      "anon",
      "journal_request",
      { owner: "self", operation: "setSetting", args: ["reminder", "x"] },
      /permission denied/,
      401,
    ],
    [
      "no login, counts",
      "anon",
      "journal_dashboard_counts",
      { owner: "self", as_of: "2026" },
      /permission denied/,
      401,
    ],
    [
      "another owner",
      "user",
      "journal_request",
      { owner: "other", operation: "setSetting", args: ["reminder", "x"] },
      /not the signed-in user/,
      403,
    ],
    [
      "another owner, read",
      "user",
      "journal_request",
      { owner: "other", operation: "entriesAll", args: [] },
      /not the signed-in user/,
      403,
    ],
    [
      "another owner, counts",
      "user",
      "journal_dashboard_counts",
      { owner: "other", as_of: "2026" },
      /not the signed-in user/,
      403,
    ],
    [
      "no owner",
      "user",
      "journal_request",
      { owner: null, operation: "entriesAll", args: [] },
      /not the signed-in user/,
      403,
    ],
    [
      "unknown key",
      "user",
      "journal_request",
      { owner: "self", operation: "dropEverything", args: [] },
      /unknown operation: dropEverything/,
      400,
    ],
    [
      "key in other case",
      "user",
      "journal_request",
      { owner: "self", operation: "SETSETTING", args: ["reminder", "x"] },
      /unknown operation/,
      400,
    ],
    [
      "SQL as the key",
      "user",
      "journal_request",
      { owner: "self", operation: catalogue.setSetting, args: ["reminder", "x"] },
      /unknown operation/,
      400,
    ],
    ["no key", "user", "journal_request", { owner: "self", operation: null, args: [] }, /unknown operation/, 400],
    [
      "args not a list",
      "user",
      "journal_request",
      { owner: "self", operation: "setSetting", args: { 0: "reminder", 1: "x" } },
      /wrong arguments for setSetting/,
      400,
    ],
    [
      "args null",
      "user",
      "journal_request",
      { owner: "self", operation: "entriesAll", args: null },
      /wrong arguments for entriesAll/,
      400,
    ],
    [
      "too few",
      "user",
      "journal_request",
      { owner: "self", operation: "setSetting", args: ["reminder"] },
      /1 values given, 2 expected/,
      400,
    ],
    [
      "too many",
      "user",
      "journal_request",
      { owner: "self", operation: "setSetting", args: ["reminder", "x", "y"] },
      /3 values given, 2 expected/,
      400,
    ],
    [
      "extra on a read",
      "user",
      "journal_request",
      { owner: "self", operation: "entriesAll", args: ["x"] },
      /1 values given, 0 expected/,
      400,
    ],
    [
      "number as text",
      "user",
      "journal_request",
      { owner: "self", operation: "insertEntry", args: insertArgs([0, "3"]) },
      /value 1 must be a whole number/,
      400,
    ],
    [
      "fraction as level",
      "user",
      "journal_request",
      { owner: "self", operation: "insertEntry", args: insertArgs([1, 2.5]) },
      /value 2 must be a whole number/,
      400,
    ],
    [
      "sleep as text",
      "user",
      "journal_request",
      { owner: "self", operation: "insertEntry", args: insertArgs([2, "7"]) },
      /value 3 must be a number or null/,
      400,
    ],
    [
      "id as number",
      "user",
      "journal_request",
      { owner: "self", operation: "insertEntry", args: insertArgs([9, 2]) },
      /value 10 must be text/,
      400,
    ],
    [
      "null as text",
      "user",
      "journal_request",
      { owner: "self", operation: "setSetting", args: ["reminder", null] },
      /value 2 must be text/,
      400,
    ],
    [
      "list as text",
      "user",
      "journal_request",
      { owner: "self", operation: "setSetting", args: ["reminder", ["x"]] },
      /value 2 must be text/,
      400,
    ],
    [
      "mood out of range",
      "user",
      "journal_request",
      { owner: "self", operation: "insertEntry", args: insertArgs([0, 6]) },
      /day_entries_mood_check/,
      400,
    ],
    [
      "second entry of a day",
      "user",
      "journal_request",
      { owner: "self", operation: "insertEntry", args: insertArgs([10, "2026-03-01"]) },
      /day_entries_one_per_day/,
      409,
    ],
    [
      "tags not a list",
      "user",
      "journal_request",
      { owner: "self", operation: "insertEntry", args: insertArgs([8, '{"a":1}']) },
      /custom_tags_check/,
      400,
    ],
    [
      "import, no login",
      "anon",
      "journal_import_entries",
      { owner: "self", entries: "[]", at: "2026" },
      /permission denied/,
      401,
    ],
    [
      "import, another owner",
      "user",
      "journal_import_entries",
      { owner: "other", entries: importArgs(), at: "2026" },
      /not the signed-in user/,
      403,
    ],
    [
      "import, not JSON",
      "user",
      "journal_import_entries",
      { owner: "self", entries: "[[3,", at: "2026" },
      /entries must be a JSON array/,
      400,
    ],
    [
      "import, wrong types",
      "user",
      "journal_import_entries",
      { owner: "self", entries: importArgs([0, "3"]), at: "2026" },
      /list of 10 values/,
      400,
    ],
    [
      "import, short entry",
      "user",
      "journal_import_entries",
      { owner: "self", entries: JSON.stringify([[3, 3]]), at: "2026" },
      /list of 10 values/,
      400,
    ],
    // The second entry's day is taken: the first, which would fit, is not stored either.
    [
      "import, a day taken",
      "user",
      "journal_import_entries",
      { owner: "self", entries: importArgs(), at: "2026" },
      /day_entries_one_per_day/,
      409,
    ],
    [
      "import, a mood out of range",
      "user",
      "journal_import_entries",
      { owner: "self", entries: importArgs([0, 9], "2026-03-09"), at: "2026" },
      /day_entries_mood_check/,
      400,
    ],
    [
      "reserved tag",
      "user",
      "journal_request",
      { owner: "self", operation: "addActivityTag", args: ["spacer", "Spacer"] },
      /name_key_check/,
      400,
    ],
  ];

  for (const [name, caller, fn, rawArgs, message, status] of cases) {
    it(`${name}: refused, nothing changed`, async () => {
      const before = await snapshot();
      const args = { ...rawArgs };
      if (args.owner === "self") args.owner = user.id;
      if (args.owner === "other") args.owner = other.id;
      const client = caller === "anon" ? anon : user.client;
      const { data, error, status: got } = await client.rpc(fn, args);
      expect(data).toBeNull();
      expect(error?.message).toMatch(message);
      expect(got).toBe(status);
      expect(await snapshot()).toEqual(before);
    });
  }

  it("a forged or expired token is refused", async () => {
    const [head, payload] = user.accessToken.split(".");
    const forged = `${head}.${payload}.${Buffer.from("not the signature").toString("base64url")}`;
    const claims = JSON.parse(Buffer.from(payload, "base64url").toString());
    const expired = signJwt({ ...claims, iat: claims.iat - 7200, exp: Math.floor(Date.now() / 1000) - 1 }, jwtSecret);
    for (const token of [forged, expired, "not-a-jwt"]) {
      const response = await fetch(`${backend.url}/rest/v1/rpc/journal_request`, {
        method: "POST",
        headers: {
          apikey: backend.publishableKey,
          authorization: `Bearer ${token}`,
          "content-type": "application/json",
        },
        body: JSON.stringify({ owner: user.id, operation: "entriesAll", args: [] }),
      });
      expect(response.status).toBe(401);
    }
  });

  it("a signed token without a user is not the owner", async () => {
    const before = await snapshot();
    const now = Math.floor(Date.now() / 1000);
    const token = signJwt({ role: "authenticated", aud: "authenticated", iat: now, exp: now + 600 }, jwtSecret);
    for (const [fn, args] of [
      ["journal_request", { owner: user.id, operation: "setSetting", args: ["reminder", "x"] }],
      ["journal_request", { owner: null, operation: "entriesAll", args: [] }],
      ["journal_dashboard_counts", { owner: user.id, as_of: "2026" }],
    ] as const) {
      const response = await fetch(`${backend.url}/rest/v1/rpc/${fn}`, {
        method: "POST",
        headers: {
          apikey: backend.publishableKey,
          authorization: `Bearer ${token}`,
          "content-type": "application/json",
        },
        body: JSON.stringify(args),
      });
      expect(response.status).toBe(403);
      expect((await response.json()).message).toBe("not the signed-in user");
    }
    expect(await snapshot()).toEqual(before);
  });

  it("the tables are the owner's alone, and closed to requests without a login", async () => {
    const before = await snapshot();
    const own = await user.client.from("day_entries").select("id, day");
    expect(own.data).toEqual([{ id: "e1", day: "2026-03-01" }]);

    const denied = await anon.from("day_entries").select("*");
    expect(denied.status).toBe(401);
    const anonWrite = await anon.from("settings").insert({ user_id: user.id, key: "k", value: "v" });
    expect(anonWrite.status).toBe(401);

    const foreign = await user.client.from("settings").insert({ user_id: other.id, key: "k", value: "v" });
    expect(foreign.error?.message).toMatch(/row-level security/);
    const update = await user.client.from("settings").update({ value: "x" }).eq("user_id", other.id).select();
    expect(update.data).toEqual([]);
    const removal = await user.client.from("day_entries").delete().eq("user_id", other.id).select();
    expect(removal.data).toEqual([]);
    expect(await snapshot()).toEqual(before);
  });
});
