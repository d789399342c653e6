// What the API roles must not be able to do even where the project grants it by default,
// and the stand-in answering odd requests the way the hosted service does.
import { connect } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { newUser, startBackend, type SignedIn, type Standin } from "./harness";

describe("privileges of the API roles", () => {
  let backend: Standin;
  let owner: SignedIn;
  let intruder: SignedIn;
  const errorOf = (promise: Promise<unknown>) => promise.then(() => null).catch((error) => error.code as string);

  beforeAll(async () => {
    backend = await startBackend();
    owner = await newUser(backend);
    intruder = await newUser(backend);
    const request = (operation: string, args: unknown[]) =>
      owner.client.rpc("journal_request", { owner: owner.id, operation, args });
    await request("setSetting", ["reminder", "21:00"]);
    await request("insertEntry", [3, 2, 7, 0, 0, 0, "", "2026-03-01T20:00:00.000Z", "[]", "e1", "2026-03-01"]);
    await request("addActivityTag", ["joga", "Joga"]);
  });

  afterAll(async () => {
    await backend?.stop();
  });

  async function tables() {
    return backend.query<{ name: string }>(
      "select tablename as name from pg_tables where schemaname = 'public' order by tablename",
    );
  }

  it("no API role holds TRUNCATE, REFERENCES or TRIGGER on any table, nor any right on a sequence", async () => {
    const names = (await tables()).map((t) => t.name);
    expect(names).toEqual(expect.arrayContaining(["day_entries", "settings", "activity_tags", "user_settings"]));
    const held = await backend.query(
      `select r.role, c.relname, p.privilege
       from pg_class c
       cross join unnest(array['anon', 'authenticated']) r (role)
       cross join unnest(case when c.relkind = 'S' then array['USAGE', 'SELECT', 'UPDATE']
         else array['TRUNCATE', 'REFERENCES', 'TRIGGER'] end) p (privilege)
       where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p', 'S')
         and case when c.relkind = 'S' then has_sequence_privilege(r.role, c.oid, p.privilege)
           else has_table_privilege(r.role, c.oid, p.privilege) end`,
    );
    expect(held).toEqual([]);
    // The set-up grants them as the hosted project does by default: the migrations took them away.
    const service = await backend.query(
      "select has_table_privilege('service_role', 'public.settings', 'TRUNCATE') as t, has_sequence_privilege('service_role', 'public.journal_revision_seq', 'UPDATE') as s",
    );
    expect(service).toEqual([{ t: true, s: true }]);
  });

  it("every table refuses TRUNCATE, REFERENCES and TRIGGER to a signed-in user and to anon", async () => {
    const before = await backend.query("select count(*) from public.settings");
    // Each table's first unique key, to point a foreign key at.
    const keys = await backend.query<{ name: string; key: string; types: string }>(
      `select c.relname as name, string_agg(quote_ident(a.attname), ', ' order by k.n) as key,
         string_agg(quote_ident(a.attname) || ' ' || format_type(a.atttypid, a.atttypmod), ', ' order by k.n) as types
       from pg_class c
       join lateral (select i.indkey from pg_index i where i.indrelid = c.oid and i.indisunique
         order by i.indisprimary desc limit 1) u on true
       cross join unnest(u.indkey) with ordinality k (attnum, n)
       join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum
       where c.relnamespace = 'public'::regnamespace and c.relkind = 'r'
       group by c.relname order by c.relname`,
    );
    expect(keys.map((k) => k.name)).toEqual((await tables()).map((t) => t.name));
    // A place where the roles may create tables, as some projects give them: a foreign key
    // from there to a journal table is what REFERENCES would allow.
    await backend.query("create schema scratch; grant usage, create on schema scratch to anon, authenticated");
    for (const claims of [{ sub: intruder.id, role: "authenticated" }, null]) {
      const session = await backend.connectAs(claims);
      try {
        for (const { name, key, types } of keys) {
          const tried = [
            ["truncate", `truncate public.${name}`],
            [
              "references",
              `create table scratch.probe (${types}, foreign key (${key}) references public.${name} (${key}))`,
            ],
            [
              "trigger",
              `create trigger spy before insert on public.${name} for each row execute function pg_temp.spy()`,
            ],
          ];
          await session.query(
            "create or replace function pg_temp.spy() returns trigger language plpgsql as $$ begin return new; end $$",
          );
          for (const [what, sql] of tried) {
            expect([claims?.role ?? "anon", name, what, await errorOf(session.query(sql))]).toEqual([
              claims?.role ?? "anon",
              name,
              what,
              "42501",
            ]);
          }
        }
      } finally {
        await session.end();
      }
    }
    expect(await backend.query("select count(*) from public.settings")).toEqual(before);
  });

  it("sequences are out of reach: tag adding and revisions go on for everyone", async () => {
    const tries = [
      "select setval('public.activity_tags_added_seq', 9223372036854775807)",
      "select nextval('public.activity_tags_added_seq')",
      "select setval('public.journal_revision_seq', 9223372036854775807)",
      "select nextval('public.journal_revision_seq')",
      "select last_value from public.journal_revision_seq",
    ];
    for (const claims of [null, { sub: intruder.id, role: "authenticated" }]) {
      const session = await backend.connectAs(claims);
      try {
        for (const sql of tries) expect([sql, await errorOf(session.query(sql))]).toEqual([sql, "42501"]);
      } finally {
        await session.end();
      }
    }
    // Identity columns and the revision trigger need no grant of the caller.
    const added = await owner.client.rpc("journal_request", {
      owner: owner.id,
      operation: "addActivityTag",
      args: ["rower", "Rower"],
    });
    expect(added.data).toEqual({ rowsAffected: 1 });
    const pulled = await owner.client.rpc("journal_pull", { owner: owner.id, since: 0 });
    expect(pulled.error).toBeNull();
    expect(pulled.data.tags.map((t: { name_key: string }) => t.name_key)).toEqual(["joga", "rower"]);
  });
});

describe("the stand-in's data API", () => {
  let backend: Standin;
  let user: SignedIn;

  beforeAll(async () => {
    backend = await startBackend();
    user = await newUser(backend);
  });

  afterAll(async () => {
    await backend?.stop();
  });

  function call(method: string, path: string, body?: unknown) {
    return fetch(`${backend.url}/rest/v1/${path}`, {
      method,
      headers: {
        apikey: backend.publishableKey,
        authorization: `Bearer ${user.accessToken}`,
        "content-type": "application/json",
        prefer: "return=representation",
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  }

  it("serves tables, never a sequence, an index or a function through the table routes", async () => {
    const sequences = () =>
      backend.query(
        "select (select last_value from public.journal_revision_seq) as r, (select last_value from public.activity_tags_added_seq) as a",
      );
    const before = await sequences();
    // [method, path, body, status, code]
    const cases: [string, string, unknown, number, string | null][] = [
      ["GET", "settings", undefined, 200, null],
      ["GET", "activity_tags_added_seq", undefined, 404, "PGRST205"],
      ["GET", "journal_revision_seq", undefined, 404, "PGRST205"],
      ["GET", "day_entries_one_per_day", undefined, 404, "PGRST205"],
      ["GET", "journal_pull", undefined, 404, "PGRST205"],
      ["GET", "no_such_table", undefined, 404, "PGRST205"],
      ["PATCH", "journal_revision_seq?is_called=eq.true", { last_value: 1 }, 404, "PGRST205"],
      ["POST", "activity_tags_added_seq", { last_value: 1 }, 404, "PGRST205"],
      ["DELETE", "journal_revision_seq", undefined, 404, "PGRST205"],
    ];
    for (const [method, path, body, status, code] of cases) {
      const response = await call(method, path, body);
      const answer = await response.json();
      expect([method, path, response.status, code && answer.code]).toEqual([method, path, status, code]);
    }
    expect(await sequences()).toEqual(before);
  });

  it("rpc arguments are read from the JSON body with the function's types", async () => {
    // [body, status, code, answer or message]
    const own = { owner: "self" };
    const cases: [string, Record<string, unknown>, number, string | null, unknown][] = [
      [
        "a list of arguments",
        { ...own, operation: "setSetting", args: ["k", "lista"] },
        200,
        null,
        { rowsAffected: 1 },
      ],
      [
        "the list as JSON text stays text",
        { ...own, operation: "setSetting", args: '["k","tekst"]' },
        400,
        "22023",
        /wrong arguments for setSetting/,
      ],
      [
        "an operation given as a number is its text",
        { ...own, operation: 12, args: [] },
        400,
        "22023",
        /unknown operation: 12/,
      ],
      ["an owner that is not a uuid", { owner: "x", operation: "entriesAll", args: [] }, 400, "22P02", /uuid/],
      [
        "an unknown argument",
        { ...own, operation: "entriesAll", args: [], extra: 1 },
        404,
        "PGRST202",
        /journal_request/,
      ],
      ["a missing argument", { ...own, operation: "entriesAll" }, 404, "PGRST202", /journal_request/],
      [
        "an argument name with SQL in it",
        { ...own, operation: "entriesAll", 'args" => null); drop table public.settings; --': [] },
        404,
        "PGRST202",
        /journal_request/,
      ],
    ];
    for (const [name, rawBody, status, code, expected] of cases) {
      const body = { ...rawBody };
      if (body.owner === "self") body.owner = user.id;
      const response = await call("POST", "rpc/journal_request", body);
      const answer = await response.json();
      expect([name, response.status, code && answer.code]).toEqual([name, status, code]);
      if (expected instanceof RegExp) expect(answer.message).toMatch(expected);
      else expect(answer).toEqual(expected);
    }
    expect(await backend.query("select value from public.settings where user_id = $1", [user.id])).toEqual([
      { value: "lista" },
    ]);
    // An argument with a default may be left out.
    const pulled = await call("POST", "rpc/journal_pull", { owner: user.id, since: 0 });
    expect([pulled.status, (await pulled.json()).more]).toEqual([200, false]);
    const unknown = await call("POST", "rpc/no_such_function", {});
    expect([unknown.status, (await unknown.json()).code]).toEqual([404, "PGRST202"]);
  });

  it("answers a malformed request with 400 and goes on serving", async () => {
    const { port } = new URL(backend.url);
    const raw = (text: string) =>
      new Promise<string>((resolve, reject) => {
        const socket = connect(Number(port), "127.0.0.1", () => socket.write(text));
        let answer = "";
        socket.on("data", (chunk) => (answer += chunk.toString()));
        socket.on("close", () => resolve(answer.split("\r\n")[0]));
        socket.on("error", reject);
        socket.setTimeout(5000, () => socket.destroy(new Error("no answer")));
      });
    const requests = [
      `GET //[bad HTTP/1.1\r\nHost: x\r\napikey: ${backend.publishableKey}\r\nConnection: close\r\n\r\n`,
      `GET http://[::1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`,
      "NOT A REQUEST\r\n\r\n",
      "GET / HTTP/1.1\r\nA header without a colon\r\n\r\n",
      "GET /rest/v1/settings HTTP/9.9\r\n\r\n",
    ];
    for (const request of requests) {
      expect([request, await raw(request)]).toEqual([request, "HTTP/1.1 400 Bad Request"]);
    }
    expect((await call("GET", "settings")).status).toBe(200);
  });
});
