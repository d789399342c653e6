// The journal's exchange with the devices: journal_push applies a device's changes only
// over the revision they were made on, all or nothing; journal_pull hands out what changed
// since a cursor without ever stepping over a row committed late.
import type { SupabaseClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { clientFor, newUser, startBackend, type SignedIn, type Standin } from "./harness";

type Table = "day_entries" | "thoughts" | "messages";
type Row = Record<string, unknown>;
interface Pushed {
  table: Table;
  row: Row;
  base?: number | null;
}
interface PushAnswer {
  applied: { table: Table; id: string; revision: number }[];
  conflicts: { table: Table; id: string; server: Row }[];
  tags: { name_key: string; name: string; slot: number }[];
  tagsRefused: string[];
}
interface PullAnswer {
  cursor: number;
  more: boolean;
  rows: { table: Table; row: Row }[];
  tags: { name_key: string; name: string; slot: number }[];
}

const at = (day: string, time = "20:00") => `${day}T${time}:00.000Z`;

function entry(id: string, day: string, change: Row = {}): Pushed {
  return {
    table: "day_entries",
    row: {
      id,
      day,
      mood: 3,
      anxiety: 2,
      legacy_mood_10: null,
      legacy_anxiety_10: null,
      sleep_hours: 7.5,
      rescue_med: 0,
      workout: 1,
      walk: 0,
      note: `wpis ${id}`,
      created_at: at(day),
      updated_at: at(day),
      deleted_at: null,
      custom_tags: '["joga"]',
      ...change,
    },
  };
}

function thought(id: string, change: Row = {}): Pushed {
  return {
    table: "thoughts",
    row: {
      id,
      body: `myśl ${id}`,
      visible_from: at("2026-03-02", "05:00"),
      status: "parked",
      reviewed_at: null,
      created_at: at("2026-03-01"),
      updated_at: at("2026-03-01"),
      deleted_at: null,
      ...change,
    },
  };
}

function message(id: string, change: Row = {}): Pushed {
  return {
    table: "messages",
    row: {
      id,
      recipient: "Ola",
      body: `list ${id}`,
      unlock_at: at("2026-04-01"),
      created_at: at("2026-03-01"),
      updated_at: at("2026-03-01"),
      deleted_at: null,
      sent_at: null,
      ...change,
    },
  };
}

const columns: Record<Table, string[]> = {
  day_entries: Object.keys(entry("x", "2026-01-01").row),
  thoughts: Object.keys(thought("x").row),
  messages: Object.keys(message("x").row),
};

describe("journal_push and journal_pull", () => {
  let backend: Standin;
  let anon: SupabaseClient;

  beforeAll(async () => {
    backend = await startBackend();
    anon = clientFor(backend);
  });

  afterAll(async () => {
    await backend?.stop();
  });

  async function push(who: SignedIn, changes: unknown) {
    const { data, error, status } = await who.client.rpc("journal_push", { owner: who.id, changes });
    return { answer: data as PushAnswer, error, status };
  }
  async function pushed(who: SignedIn, changes: unknown): Promise<PushAnswer> {
    const { answer, error } = await push(who, changes);
    if (error) throw new Error(`push: ${error.message}`);
    return answer;
  }
  async function pull(who: SignedIn, since: number, maxRows?: number): Promise<PullAnswer> {
    const args = maxRows === undefined ? { owner: who.id, since } : { owner: who.id, since, max_rows: maxRows };
    const { data, error } = await who.client.rpc("journal_pull", args);
    if (error) throw new Error(`pull: ${error.message}`);
    return data as PullAnswer;
  }

  // A row as the server holds it, with every column (notified_at and dirty too).
  async function serverRow(who: SignedIn, table: Table, id: string) {
    const [row] = await backend.query(`select * from public.${table} where user_id = $1 and id = $2`, [who.id, id]);
    return row;
  }
  // Everything of the owner, to show that a refused call changed nothing.
  async function snapshot(who: SignedIn) {
    return Promise.all(
      ["day_entries", "thoughts", "messages", "activity_tags"].map((table) =>
        backend.query(`select * from public.${table} where user_id = $1 order by 2`, [who.id]),
      ),
    );
  }

  // Each case on a fresh account: `seed` is pushed first as new rows; `rows` gets the seed's
  // revisions by id (to state a base) and is pushed; then the answer and the rows are checked.
  interface PushCase {
    name: string;
    seed: Pushed[];
    rows: (revision: Record<string, number>) => Pushed[];
    applied: string[];
    // [pushed id, id of the server row it met]
    conflicts: [string, string][];
  }
  const cases: PushCase[] = [
    {
      name: "new rows of all three tables are inserted, with or without a base",
      seed: [],
      rows: () => [entry("e1", "2026-03-01"), { ...thought("t1"), base: 12345 }, message("m1")],
      applied: ["e1", "t1", "m1"],
      conflicts: [],
    },
    {
      name: "an update over the revision it was made on is applied",
      seed: [entry("e1", "2026-03-01"), thought("t1"), message("m1")],
      rows: (r) => [
        { ...entry("e1", "2026-03-01", { note: "zmieniony", mood: 5, updated_at: at("2026-03-02") }), base: r.e1 },
        { ...thought("t1", { status: "important", reviewed_at: at("2026-03-03") }), base: r.t1 },
        { ...message("m1", { sent_at: at("2026-04-02") }), base: r.m1 },
      ],
      applied: ["e1", "t1", "m1"],
      conflicts: [],
    },
    {
      name: "a stale base meets the server's row; the others of the push still apply",
      seed: [entry("e1", "2026-03-01"), thought("t1")],
      rows: (r) => [
        { ...entry("e1", "2026-03-01", { note: "stara podstawa" }), base: r.e1 - 1 },
        { ...thought("t1", { body: "nowa treść" }), base: r.t1 },
      ],
      applied: ["t1"],
      conflicts: [["e1", "e1"]],
    },
    {
      name: "no base on a row the server has is a conflict",
      seed: [message("m1")],
      rows: () => [{ ...message("m1", { body: "bez podstawy" }), base: null }],
      applied: [],
      conflicts: [["m1", "m1"]],
    },
    {
      name: "a new live entry of a day the server has under another id is a conflict",
      seed: [entry("e1", "2026-03-01")],
      rows: () => [entry("e2", "2026-03-01", { note: "drugie urządzenie" })],
      applied: [],
      conflicts: [["e2", "e1"]],
    },
    {
      name: "an update moving an entry onto a day taken by another live entry is a conflict",
      seed: [entry("e1", "2026-03-01"), entry("e2", "2026-03-02")],
      rows: (r) => [{ ...entry("e2", "2026-03-01"), base: r.e2 }],
      applied: [],
      conflicts: [["e2", "e1"]],
    },
    {
      name: "a day whose server entry is deleted takes a new entry; a deleted one goes beside a live one",
      seed: [entry("e1", "2026-03-01", { deleted_at: at("2026-03-02") }), entry("e3", "2026-03-03")],
      rows: () => [
        entry("e2", "2026-03-01"),
        entry("e4", "2026-03-03", { deleted_at: at("2026-03-04"), updated_at: at("2026-03-04") }),
      ],
      applied: ["e2", "e4"],
      conflicts: [],
    },
    {
      name: "a soft delete is pushed as an update",
      seed: [entry("e1", "2026-03-01"), thought("t1"), message("m1")],
      rows: (r) => [
        { ...entry("e1", "2026-03-01", { deleted_at: at("2026-03-05"), updated_at: at("2026-03-05") }), base: r.e1 },
        { ...thought("t1", { deleted_at: at("2026-03-05") }), base: r.t1 },
        { ...message("m1", { deleted_at: at("2026-03-05") }), base: r.m1 },
      ],
      applied: ["e1", "t1", "m1"],
      conflicts: [],
    },
    {
      name: "the same row twice in one push: the second is based on a revision now gone",
      seed: [thought("t1")],
      rows: (r) => [
        { ...thought("t1", { body: "pierwsza" }), base: r.t1 },
        { ...thought("t1", { body: "druga" }), base: r.t1 },
      ],
      applied: ["t1"],
      conflicts: [["t1", "t1"]],
    },
  ];

  for (const c of cases) {
    it(`push: ${c.name}`, async () => {
      const who = await newUser(backend);
      const seeded = c.seed.length ? await pushed(who, { rows: c.seed }) : null;
      const revision = Object.fromEntries((seeded?.applied ?? []).map((a) => [a.id, a.revision]));
      // notified_at is the device's own: a push never touches it.
      await backend.query("update public.messages set notified_at = 'seen' where user_id = $1", [who.id]);
      const rows = c.rows(revision);
      const before = await Promise.all(rows.map((p) => serverRow(who, p.table, p.row.id as string)));

      const answer = await pushed(who, { rows });

      expect(answer.applied.map((a) => a.id)).toEqual(c.applied);
      expect(answer.conflicts.map((x) => [x.id, x.server.id])).toEqual(c.conflicts);
      // The revision each pushed row was written with, or null where it met a conflict.
      let next = 0;
      const written = rows.map((p) => {
        const a = answer.applied[next];
        if (!a || a.table !== p.table || a.id !== p.row.id) return null;
        next += 1;
        return a.revision;
      });
      expect(next).toBe(answer.applied.length);
      for (const [index, p] of rows.entries()) {
        const same = (q: Pushed) => q.table === p.table && q.row.id === p.row.id;
        const lastWrite = rows.reduce((found, q, i) => (same(q) && written[i] !== null ? i : found), -1);
        const now = await serverRow(who, p.table, p.row.id as string);
        if (lastWrite === index) {
          const { revision: got, user_id, dirty, notified_at, ...synced } = now;
          expect(synced).toEqual(p.row);
          expect([got, user_id, dirty]).toEqual([String(written[index]), who.id, before[index]?.dirty ?? 1]);
          if (p.table === "messages") expect(notified_at).toBe(before[index] ? "seen" : null);
          expect(Number(got)).toBeGreaterThan(Math.max(0, ...Object.values(revision)));
        } else if (lastWrite === -1) {
          expect(now).toEqual(before[index]);
        }
      }
      for (const conflict of answer.conflicts) {
        const server = await serverRow(who, conflict.table, conflict.server.id as string);
        expect(Object.keys(conflict.server)).toEqual([...columns[conflict.table], "revision"]);
        expect(conflict.server).toEqual(
          Object.fromEntries(
            Object.keys(conflict.server).map((k) => [k, k === "revision" ? Number(server.revision) : server[k]]),
          ),
        );
      }
    });
  }

  // [name, tags before, changes, tags after (name_key: slot), refused]
  const tagCases: [string, string[], Row, [string, number][], string[]][] = [
    [
      "added at the lowest slots",
      [],
      { add: [tag("joga"), tag("rower")] },
      [
        ["joga", 1],
        ["rower", 2],
      ],
      [],
    ],
    [
      "a name already there is not added again",
      ["joga"],
      { add: [{ name_key: "joga", name: "JOGA" }] },
      [["joga", 1]],
      [],
    ],
    [
      "a removal frees its slot for an addition of the same push",
      ["joga", "rower", "basen"],
      { remove: ["rower", "nie-ma"], add: [tag("taniec")] },
      [
        ["joga", 1],
        ["basen", 3],
        ["taniec", 2],
      ],
      [],
    ],
    [
      "a sixth is refused, the five stay",
      ["a1", "a2", "a3", "a4"],
      { add: [tag("a5"), tag("a6"), tag("a6")] },
      [
        ["a1", 1],
        ["a2", 2],
        ["a3", 3],
        ["a4", 4],
        ["a5", 5],
      ],
      ["a6"],
    ],
    ["only removals", ["joga", "rower"], { remove: ["joga"] }, [["rower", 2]], []],
  ];

  for (const [name, before, change, after, refused] of tagCases) {
    it(`push tags: ${name}`, async () => {
      const who = await newUser(backend);
      if (before.length) await pushed(who, { tags: { add: before.map(tag) } });
      await pushed(who, { rows: [entry("e1", "2026-03-01", { custom_tags: JSON.stringify(before) })] });
      const answer = await pushed(who, { tags: change });
      expect(answer.tags.map((t) => [t.name_key, t.slot])).toEqual(after);
      expect(answer.tagsRefused).toEqual(refused);
      expect(answer.applied).toEqual([]);
      const stored = await backend.query<{ name_key: string; name: string; slot: number }>(
        "select name_key, name, slot from public.activity_tags where user_id = $1 order by added",
        [who.id],
      );
      expect(stored).toEqual(answer.tags);
      expect(answer.tags.find((t) => t.name_key === "joga")?.name ?? "Joga").toBe("Joga");
      // A removed tag stays in the entries that carry it.
      expect((await serverRow(who, "day_entries", "e1")).custom_tags).toBe(JSON.stringify(before));
    });
  }

  function tag(key: string) {
    return { name_key: key, name: key[0].toUpperCase() + key.slice(1) };
  }

  // Malformed changes: refused with 22023 before anything, the valid first row included, is written.
  const ok = entry("ok", "2026-05-01");
  const with_ = (change: Row) => ({
    ...entry("bad", "2026-05-02"),
    row: { ...entry("bad", "2026-05-02").row, ...change },
  });
  const without = (column: string) => {
    const row = { ...entry("bad", "2026-05-02").row };
    delete row[column];
    return { table: "day_entries", row };
  };
  const malformed: [string, unknown, RegExp][] = [
    ["not an object", [ok], /an object with rows and tags/],
    ["no changes", null, /an object with rows and tags/],
    ["JSON text of the changes", JSON.stringify({ rows: [ok] }), /an object with rows and tags/],
    ["an unknown key", { rows: [ok], settings: [] }, /unknown key settings/],
    ["rows not a list", { rows: { 0: ok } }, /rows must be a list/],
    ["501 rows", { rows: Array.from({ length: 501 }, (_, i) => thought(`t${i}`)) }, /501 rows, at most 500/],
    ["a row not an object", { rows: [ok, "x"] }, /row 2 must be an object/],
    [
      "a table not synchronised",
      { rows: [ok, { table: "settings", row: { key: "k", value: "v" } }] },
      /row 2: table must be/,
    ],
    ["no table", { rows: [ok, { row: ok.row }] }, /row 2: table must be/],
    ["an unknown key of a row", { rows: [ok, { ...ok, revision: 3 }] }, /row 2: unknown key revision/],
    ["row not an object", { rows: [ok, { table: "thoughts", row: [] }] }, /row 2: row must be an object/],
    ["a missing column", { rows: [ok, without("mood")] }, /row 2: mood is missing/],
    ["dirty sent along", { rows: [ok, with_({ dirty: 1 })] }, /row 2: day_entries has no column dirty/],
    ["another user's id sent along", { rows: [ok, with_({ user_id: "x" })] }, /has no column user_id/],
    [
      "notified_at sent along",
      { rows: [ok, { ...message("m"), row: { ...message("m").row, notified_at: null } }] },
      /messages has no column notified_at/,
    ],
    ["a mood as text", { rows: [ok, with_({ mood: "3" })] }, /row 2: mood must be a whole number$/],
    ["a fractional anxiety", { rows: [ok, with_({ anxiety: 2.5 })] }, /anxiety must be a whole number/],
    ["a level beyond integers", { rows: [ok, with_({ walk: 2 ** 31 })] }, /walk must be a whole number/],
    ["sleep as text", { rows: [ok, with_({ sleep_hours: "7" })] }, /sleep_hours must be a number or null/],
    ["a null note", { rows: [ok, with_({ note: null })] }, /note must be text$/],
    ["a number as deleted_at", { rows: [ok, with_({ deleted_at: 5 })] }, /deleted_at must be text or null/],
    ["tags as a list", { rows: [ok, with_({ custom_tags: ["joga"] })] }, /custom_tags must be text/],
    ["a base as text", { rows: [ok, { ...with_({}), base: "7" }] }, /row 2: base must be a revision or null/],
    ["a negative base", { rows: [ok, { ...with_({}), base: -1 }] }, /base must be a revision/],
    ["a fractional base", { rows: [ok, { ...with_({}), base: 1.5 }] }, /base must be a revision/],
    ["tags not an object", { rows: [ok], tags: ["joga"] }, /tags must be an object/],
    ["an unknown tag key", { rows: [ok], tags: { rename: [] } }, /tags: unknown key rename/],
    ["a tag without a name", { rows: [ok], tags: { add: [{ name_key: "joga" }] } }, /tags.add must be/],
    ["a tag with a slot", { rows: [ok], tags: { add: [{ ...tag("joga"), slot: 1 }] } }, /tags.add must be/],
    ["a tag as text", { rows: [ok], tags: { add: ["joga"] } }, /tags.add must be/],
    ["a removal not text", { rows: [ok], tags: { remove: [1] } }, /tags.remove must be a list of texts/],
  ];

  describe("malformed changes", () => {
    let who: SignedIn;
    beforeAll(async () => {
      who = await newUser(backend);
      await pushed(who, { rows: [thought("t0")], tags: { add: [tag("joga")] } });
    });
    for (const [name, changes, text] of malformed) {
      it(`${name}: 22023, nothing applied`, async () => {
        const before = await snapshot(who);
        const { answer, error, status } = await push(who, changes);
        expect(answer).toBeNull();
        expect([error?.code, status]).toEqual(["22023", 400]);
        expect(error?.message).toMatch(/^wrong changes: /);
        expect(error?.message).toMatch(text);
        expect(await snapshot(who)).toEqual(before);
      });
    }
  });

  // A value a table refuses fails the whole push: the rows before it are not kept either.
  const broken: [string, Pushed, string, RegExp][] = [
    ["a mood of 7", entry("bad", "2026-05-02", { mood: 7 }), "23514", /day_entries_mood_check/],
    ["custom tags not a list", entry("bad", "2026-05-02", { custom_tags: '{"a":1}' }), "23514", /custom_tags_check/],
    ["custom tags not JSON", entry("bad", "2026-05-02", { custom_tags: "joga" }), "22P02", /json/],
    ["sleep beyond a day", entry("bad", "2026-05-02", { sleep_hours: 25 }), "23514", /sleep_hours_check/],
    ["an unknown thought status", thought("bad", { status: "lost" }), "23514", /thoughts_status_check/],
  ];
  for (const [name, row, code, text] of broken) {
    it(`${name} refuses the whole push`, async () => {
      const who = await newUser(backend);
      const seed = await pushed(who, { rows: [thought("t1")] });
      const before = await snapshot(who);
      const { answer, error, status } = await push(who, {
        rows: [
          entry("ok", "2026-05-01"),
          { ...thought("t1", { body: "zmiana" }), base: seed.applied[0].revision },
          row,
        ],
        tags: { add: [tag("joga")] },
      });
      expect(answer).toBeNull();
      expect([error?.code, status]).toEqual([code, 400]);
      expect(error?.message).toMatch(text);
      expect(await snapshot(who)).toEqual(before);
    });
  }

  it("a reserved tag name refuses the whole push", async () => {
    const who = await newUser(backend);
    const before = await snapshot(who);
    const { error } = await push(who, {
      rows: [entry("ok", "2026-05-01")],
      tags: { add: [tag("joga"), tag("spacer")] },
    });
    expect(error?.code).toBe("23514");
    expect(await snapshot(who)).toEqual(before);
  });

  it("pull: by cursor, in revision order across tables, deleted rows included, pages of max_rows", async () => {
    const who = await newUser(backend);
    const stranger = await newUser(backend);
    await pushed(stranger, { rows: [entry("e1", "2026-03-01"), thought("t1")] });
    const first = await pushed(who, {
      rows: [entry("e1", "2026-03-01"), thought("t1"), message("m1")],
      tags: { add: [tag("rower"), tag("joga")] },
    });
    const r = Object.fromEntries(first.applied.map((a) => [a.id, a.revision]));
    await pushed(who, {
      rows: [{ ...entry("e1", "2026-03-01", { deleted_at: at("2026-03-03") }), base: r.e1 }, entry("e2", "2026-03-02")],
    });
    const all = await pull(who, 0);
    expect(all.rows.map((x) => [x.table, x.row.id, x.row.deleted_at ?? null])).toEqual([
      ["thoughts", "t1", null],
      ["messages", "m1", null],
      ["day_entries", "e1", at("2026-03-03")],
      ["day_entries", "e2", null],
    ]);
    const revisions = all.rows.map((x) => x.row.revision as number);
    expect(revisions).toEqual([...revisions].sort((a, b) => a - b));
    expect(all.cursor).toBe(revisions[3]);
    expect(all.more).toBe(false);
    for (const { table, row } of all.rows) expect(Object.keys(row)).toEqual([...columns[table], "revision"]);
    expect(all.tags).toEqual([
      { name_key: "rower", name: "Rower", slot: 1 },
      { name_key: "joga", name: "Joga", slot: 2 },
    ]);

    // Pages: [max_rows, since, ids, more, cursor]
    const pages: [number, number, string[], boolean, number][] = [
      [2, 0, ["t1", "m1"], true, revisions[1]],
      [2, revisions[1], ["e1", "e2"], false, revisions[3]],
      [1, revisions[0], ["m1"], true, revisions[1]],
      [3, revisions[0], ["m1", "e1", "e2"], false, revisions[3]],
      [1000, revisions[3], [], false, revisions[3]],
      [1, revisions[3] + 1_000_000, [], false, revisions[3] + 1_000_000],
    ];
    for (const [max, since, ids, more, cursor] of pages) {
      const page = await pull(who, since, max);
      expect([page.rows.map((x) => x.row.id), page.more, page.cursor]).toEqual([ids, more, cursor]);
      expect(page.tags).toEqual(all.tags);
    }
  });

  it("pull: rows written by another client through journal_request and the import come next", async () => {
    const who = await newUser(backend);
    await pushed(who, { rows: [entry("e1", "2026-03-01"), message("m1", { unlock_at: at("2026-03-01") })] });
    const { cursor } = await pull(who, 0);
    // Marking a message as shown is the phone's own business: nothing new for the devices.
    expect(await phone(who, "markNotified", [at("2026-03-02")])).toEqual({ rowsAffected: 1 });
    expect((await serverRow(who, "messages", "m1")).notified_at).toBe(at("2026-03-02"));
    expect((await pull(who, cursor)).rows).toEqual([]);

    await phone(who, "parkThought", ["t9", "z telefonu", at("2026-03-02"), at("2026-03-01")]);
    await phone(who, "updateEntry", [5, 1, null, 0, 0, 0, "z telefonu", at("2026-03-01", "21:00"), "[]", "e1"]);
    const imported = await who.client.rpc("journal_import_entries", {
      owner: who.id,
      entries: JSON.stringify([[4, 2, 6, 0, 1, 1, "import", "[]", "i1", "2026-02-01"]]),
      at: at("2026-03-05"),
    });
    expect(imported.error).toBeNull();
    await phone(who, "postponeMessage", [at("2026-03-09"), at("2026-03-06"), "m1"]);

    const next = await pull(who, cursor);
    expect(next.rows.map((x) => [x.row.id, x.row.note ?? x.row.body ?? null, x.row.updated_at])).toEqual([
      ["t9", "z telefonu", at("2026-03-01")],
      ["e1", "z telefonu", at("2026-03-01", "21:00")],
      ["i1", "import", at("2026-03-05")],
      ["m1", "list m1", at("2026-03-06")],
    ]);
    expect(next.rows[3].row).not.toHaveProperty("notified_at");
    expect(next.rows.every((x) => (x.row.revision as number) > cursor)).toBe(true);
  });

  // Two writers of one user at once, the first holding its revision uncommitted: a pull in
  // between must not give a cursor past the first one's row. [writer of the second row]
  const secondWriters: [string, string, (who: SignedIn) => Promise<unknown>][] = [
    [
      "another client through journal_request",
      "journal_request",
      async (who) => {
        const { error } = await who.client.rpc("journal_request", {
          owner: who.id,
          operation: "parkThought",
          args: ["late2", "druga", at("2026-03-02"), at("2026-03-01")],
        });
        if (error) throw new Error(error.message);
      },
    ],
    [
      "the database owner, without a signed-in user",
      "late2",
      (who) =>
        backend.query(
          "insert into public.thoughts (user_id, id, body, visible_from, created_at, updated_at) values ($1, 'late2', 'druga', '', '', '')",
          [who.id],
        ),
    ],
  ];
  for (const [name, waitsAs, writeSecond] of secondWriters) {
    it(`pull: a row committed late is not skipped (second writer: ${name})`, async () => {
      const who = await newUser(backend);
      await pushed(who, { rows: [thought("t0")] });
      const start = (await pull(who, 0)).cursor;

      const first = await backend.connectAs({ sub: who.id, role: "authenticated" });
      try {
        await first.query("begin");
        await first.query(
          "insert into public.thoughts (user_id, id, body, visible_from, created_at, updated_at) values ($1, 'late1', 'pierwsza', '', '', '')",
          [who.id],
        );
        let done = false;
        const second = writeSecond(who).finally(() => {
          done = true;
        });
        await waitFor(async () => done || (await waitingOnLock(waitsAs)), "the second writer");
        const between = await pull(who, start);

        await first.query("commit");
        await second;
        const after = await pull(who, between.cursor);
        const seen = [...between.rows, ...after.rows].map((x) => x.row.id);
        expect(seen.sort()).toEqual(["late1", "late2"]);
        const all = (await pull(who, start)).rows.map((x) => x.row.id);
        expect(all).toEqual(["late1", "late2"]);
      } finally {
        await first.end();
      }
    });
  }

  // Another client of the account (the phone app): its own connection, its own requests.
  async function phone(who: SignedIn, operation: string, args: unknown[]) {
    const response = await fetch(`${backend.url}/rest/v1/rpc/journal_request`, {
      method: "POST",
      headers: {
        apikey: backend.publishableKey,
        authorization: `Bearer ${who.accessToken}`,
        "content-type": "application/json",
      },
      body: JSON.stringify({ owner: who.id, operation, args }),
    });
    const body = await response.json();
    if (!response.ok) throw new Error(`${operation}: ${body.message}`);
    return body;
  }

  async function waitingOnLock(text: string): Promise<boolean> {
    const rows = await backend.query(
      "select 1 from pg_stat_activity where wait_event_type = 'Lock' and query like '%' || $1 || '%' and pid <> pg_backend_pid()",
      [text],
    );
    return rows.length > 0;
  }

  async function waitFor(condition: () => Promise<boolean>, what: string) {
    const end = Date.now() + 10_000;
    while (!(await condition())) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }

  it("a push and another client's write of the same rows wait for each other, never deadlock", async () => {
    const who = await newUser(backend);
    const seed = await pushed(who, { rows: [thought("y"), thought("z"), entry("x", "2026-03-01")] });
    const r = Object.fromEntries(seed.applied.map((a) => [a.id, a.revision]));
    // Another request of the user holds z, so the push stops after y, before x.
    const holder = await backend.connectAs({ sub: who.id, role: "authenticated" });
    try {
      await holder.query("begin");
      await holder.query("select 1 from public.thoughts where user_id = $1 and id = 'z' for update", [who.id]);
      const pushing = push(who, {
        rows: [
          { ...thought("y", { body: "y2" }), base: r.y },
          { ...thought("z", { body: "z2" }), base: r.z },
          { ...entry("x", "2026-03-01", { note: "z komputera" }), base: r.x },
        ],
      });
      await waitFor(() => waitingOnLock("journal_push"), "the push to wait for z");
      const writing = phone(who, "updateEntry", [
        5,
        1,
        null,
        0,
        0,
        0,
        "z telefonu",
        at("2026-03-01", "22:00"),
        "[]",
        "x",
      ]);
      await waitFor(() => waitingOnLock("journal_request"), "the phone's write to wait");
      await holder.query("rollback");

      const [p, w] = await Promise.all([pushing, writing]);
      expect([p.error, w]).toEqual([null, { rowsAffected: 1 }]);
      expect(p.answer.applied.map((a) => a.id)).toEqual(["y", "z", "x"]);
      // The phone's write waited for the whole push and came after it.
      const x = await serverRow(who, "day_entries", "x");
      expect(x.note).toBe("z telefonu");
      expect(Number(x.revision)).toBeGreaterThan(p.answer.applied[2].revision);
    } finally {
      await holder.end();
    }
  });

  it("a push ended mid-way leaves nothing of it, and the service goes on", async () => {
    const who = await newUser(backend);
    const seed = await pushed(who, { rows: [thought("held")] });
    const { cursor } = await pull(who, 0);
    const before = await snapshot(who);
    const holder = await backend.connectAs({ sub: who.id, role: "authenticated" });
    try {
      await holder.query("begin");
      await holder.query("select 1 from public.thoughts where user_id = $1 and id = 'held' for update", [who.id]);
      const [{ last_value: start }] = await backend.query("select last_value from public.journal_revision_seq");
      const pushing = push(who, {
        rows: [
          ...Array.from({ length: 499 }, (_, i) => thought(`n${i}`)),
          { ...thought("held", { body: "zmiana" }), base: seed.applied[0].revision },
        ],
        tags: { add: [tag("joga")] },
      });
      await waitFor(() => waitingOnLock("journal_push"), "the push to reach the held row");
      // It had written the 499 rows when it stopped.
      const [{ last_value: now }] = await backend.query("select last_value from public.journal_revision_seq");
      expect(BigInt(now as string) - BigInt(start as string)).toBeGreaterThanOrEqual(499n);
      await backend.query(
        "select pg_terminate_backend(pid) from pg_stat_activity where wait_event_type = 'Lock' and query like '%journal_push%'",
      );
      const { answer, error, status } = await pushing;
      expect(answer).toBeNull();
      expect([error?.code, status]).toEqual(["57P01", 503]);
      await holder.query("rollback");
    } finally {
      await holder.end();
    }
    expect(await snapshot(who)).toEqual(before);
    expect((await pull(who, cursor)).rows).toEqual([]);
    // Connections the server ends while they wait in the pool are replaced, too.
    await backend.query(
      "select pg_terminate_backend(pid) from pg_stat_activity where usename = 'authenticator' and state = 'idle'",
    );
    await new Promise((resolve) => setTimeout(resolve, 200));
    const again = await pushed(who, { rows: [thought("n0")] });
    expect(again.applied.map((a) => a.id)).toEqual(["n0"]);
  });

  it("refused for another user and without a login, nothing changed", async () => {
    const who = await newUser(backend);
    const other = await newUser(backend);
    await pushed(who, { rows: [entry("e1", "2026-03-01")], tags: { add: [tag("joga")] } });
    const before = await snapshot(who);
    const calls: [string, SupabaseClient, string, Row, number][] = [
      [
        "push as another user",
        other.client,
        "journal_push",
        { owner: who.id, changes: { rows: [entry("e2", "2026-03-02")] } },
        403,
      ],
      ["pull as another user", other.client, "journal_pull", { owner: who.id, since: 0 }, 403],
      [
        "push without a login",
        anon,
        "journal_push",
        { owner: who.id, changes: { rows: [entry("e2", "2026-03-02")] } },
        401,
      ],
      ["pull without a login", anon, "journal_pull", { owner: who.id, since: 0 }, 401],
      ["push for nobody", who.client, "journal_push", { owner: null, changes: { rows: [] } }, 403],
      ["pull for nobody", who.client, "journal_pull", { owner: null, since: 0 }, 403],
    ];
    for (const [name, client, fn, args, status] of calls) {
      const { data, error, status: got } = await client.rpc(fn, args);
      expect([name, data, error?.code, got]).toEqual([name, null, "42501", status]);
    }
    expect(await snapshot(who)).toEqual(before);
  });

  it("pull refuses a cursor or page size it cannot use", async () => {
    const who = await newUser(backend);
    const bad: [Row, RegExp][] = [
      [{ since: null }, /since must be a whole number/],
      [{ since: 0, max_rows: 0 }, /max_rows must be between 1 and 1000/],
      [{ since: 0, max_rows: 1001 }, /max_rows must be between 1 and 1000/],
      [{ since: 0, max_rows: null }, /max_rows must be between 1 and 1000/],
    ];
    for (const [args, text] of bad) {
      const { error, status } = await who.client.rpc("journal_pull", { owner: who.id, ...args });
      expect([error?.code, status]).toEqual(["22023", 400]);
      expect(error?.message).toMatch(text);
    }
  });
});
