import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import sqlite3InitModule, { type Database, type Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import { failureOf } from "./errorCodes";
import { holdsNoStatement, rewriteParameters, runStatement } from "./workerSql";

function thrownBy(run: () => unknown): unknown {
  try {
    run();
  } catch (error) {
    return error;
  }
  throw new Error("nothing was thrown");
}

describe("rewriteParameters", () => {
  it.each([
    ["SELECT $1, $2, $1", "SELECT ?1, ?2, ?1"],
    ["SELECT $12 AS v", "SELECT ?12 AS v"],
    ["SELECT '$1' AS t, $1 AS v", "SELECT '$1' AS t, ?1 AS v"],
    ["SELECT 'it''s $1', $1", "SELECT 'it''s $1', ?1"],
    ['SELECT "$1" FROM t WHERE x = $1', 'SELECT "$1" FROM t WHERE x = ?1'],
    ["SELECT [$1], `$2`, $3", "SELECT [$1], `$2`, ?3"],
    ["SELECT $1 -- and $2\n, $3", "SELECT ?1 -- and $2\n, ?3"],
    ["SELECT /* $2 */ $1", "SELECT /* $2 */ ?1"],
    ["SELECT a$1, $1a FROM t", "SELECT a$1, $1a FROM t"],
    ["SELECT 'unterminated $1", "SELECT 'unterminated $1"],
  ])("%s", (sql, expected) => {
    expect(rewriteParameters(sql)).toBe(expected);
  });
});

describe("holdsNoStatement", () => {
  it.each([
    ["", true],
    ["  ;; \n", true],
    ["-- only a comment", true],
    ["/* a */ ; -- b\n", true],
    ["/* unterminated", true],
    ["x", false],
    ["'text'", false],
    ["; SELECT 1", false],
  ])("%j → %s", (sql, expected) => {
    expect(holdsNoStatement(sql)).toBe(expected);
  });
});

describe("runStatement on SQLite's WebAssembly build", () => {
  let sqlite3: Sqlite3Static;
  let db: Database;
  const select = (sql: string, params?: unknown[]) => runStatement(sqlite3, db, "select", sql, params);
  const execute = (sql: string, params?: unknown[]) => runStatement(sqlite3, db, "execute", sql, params);
  const count = () => (select("SELECT count(*) AS n FROM t") as { n: number }[])[0].n;

  beforeAll(async () => {
    sqlite3 = await sqlite3InitModule();
  });
  beforeEach(() => {
    db?.close();
    db = new sqlite3.oo1.DB(":memory:", "c");
    execute("CREATE TABLE t (x)");
  });

  it("binds $N and ?N by number, repeated and in any order, and converts flags", () => {
    expect(select("SELECT $2 AS b, $1 AS a, ?2 AS c, $1 + 1 AS d", [1, "ż"])).toEqual([{ b: "ż", a: 1, c: "ż", d: 2 }]);
    expect(select("SELECT $1 AS t, $2 AS f, $3 AS n", [true, false, undefined])).toEqual([{ t: 1, f: 0, n: null }]);
    expect(select("SELECT ?3 AS only", [1, 2, 3])).toEqual([{ only: 3 }]);
  });

  it("leaves $N inside quoted text alone", () => {
    expect(select("SELECT '$1' AS t, $1 AS v, 'cena: $2' AS p", ["x"])).toEqual([{ t: "$1", v: "x", p: "cena: $2" }]);
  });

  it("runs an execute to its end and replies how many rows it changed", () => {
    expect(execute("INSERT INTO t VALUES ($1), ($2)", ["a", "b"])).toBe(2);
    expect(select("SELECT x FROM t ORDER BY x")).toEqual([{ x: "a" }, { x: "b" }]);
    expect(execute("UPDATE t SET x = 'c' WHERE x = $1", ["b"])).toBe(1);
    // A statement that writes nothing answers 0, not the count of the write before it.
    expect(execute("SELECT 1; -- a trailing semicolon and comment are fine\n")).toBe(0);
    expect(execute("UPDATE t SET x = 'd' WHERE x = $1", ["none"])).toBe(0);
    expect(execute("CREATE TEMP TABLE s (y)")).toBe(0);
    expect(execute("DELETE FROM t")).toBe(2);
  });

  it.each([
    ["INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", [], "query must hold exactly one SQL statement"],
    ["INSERT INTO t VALUES (1);; DELETE FROM t", [], "query must hold exactly one SQL statement"],
    ["INSERT INTO t VALUES (1); garbage", [], "query must hold exactly one SQL statement"],
    ["INSERT INTO t VALUES ($1), ($2)", [1], "no value for parameter $2 (1 given)"],
    ["INSERT INTO t VALUES ($1)", [], "no value for parameter $1 (0 given)"],
    ["INSERT INTO t VALUES (:name)", [1], "unsupported parameter :name"],
    ["INSERT INTO t VALUES ($x)", [1], "unsupported parameter $x"],
    ["INSERT INTO t VALUES ($1)", [1, 2], "too many values: 2 given for 1 parameters"],
    ["INSERT INTO t VALUES (1)\0; DELETE FROM t", [], "refused: the query holds a NUL character"],
    ["", [], "query holds no SQL statement"],
    ["  -- only a comment", [], "query holds no SQL statement"],
  ])("refuses %j with %j and writes nothing", (sql, params, error) => {
    for (const run of [select, execute]) {
      expect(() => run(sql, params)).toThrow(error);
      // The host gives these refusals the same code.
      expect(failureOf(thrownBy(() => run(sql, params))).code).toBe("sql_invalid");
    }
    expect(count()).toBe(0);
  });

  it.each([
    ["SELECT * FROM nope", "no such table: nope"],
    ["INSERT INTO t VALUES (", "incomplete input"],
  ])("reports SQLite's own failure of %j as sql_failed, as the host does", (sql, text) => {
    const failure = failureOf(thrownBy(() => execute(sql)));
    expect(failure.code).toBe("sql_failed");
    expect(failure.message).toContain(text);
  });

  it("gives every kind of value as the library's own row reading does, row by row in order", () => {
    execute("CREATE TABLE v (i INTEGER, r REAL, s TEXT, n, b BLOB)");
    const values = [
      [0, 0.5, "", null, null],
      [-7, 6.5, "Zażółć gęślą jaźń „cytat” – 🙂", null, new Uint8Array([0, 1, 255])],
      [9007199254740991, 7, 'a;b\r\n"c"', 3, new Uint8Array([])],
      [-9007199254740991, -1e-9, "x", "mixed", new Uint8Array([42])],
    ];
    for (const row of values) execute("INSERT INTO v VALUES ($1, $2, $3, $4, $5)", row);
    // Beyond the safe range SQLite's integers come as BigInt, as the library gives them.
    execute("INSERT INTO v VALUES (9223372036854775807, 1e300, 'ą', 1.25, NULL)");
    const sql = "SELECT i, r, s, n, b, i - 1 AS less, typeof(n) AS kind FROM v ORDER BY rowid";
    const library: Record<string, unknown>[] = [];
    const stmt = db.prepare(sql);
    while (stmt.step()) library.push(stmt.get({}));
    stmt.finalize();
    expect(select(sql)).toEqual(library);
    expect((select(sql) as Record<string, unknown>[]).map((row) => row.s)).toEqual([
      "",
      "Zażółć gęślą jaźń „cytat” – 🙂",
      'a;b\r\n"c"',
      "x",
      "ą",
    ]);
    expect((select(sql) as Record<string, unknown>[])[4].less).toBe(9223372036854775806n);
    expect(select("SELECT 1 AS one WHERE 0")).toEqual([]);
    // A statement without result columns, sent as a select, runs and gives no rows.
    expect(select("INSERT INTO t VALUES ($1)", ["z"])).toEqual([]);
    expect(count()).toBe(1);
    // A repeated column name keeps the last value.
    expect(select("SELECT 1 AS d, 'two' AS d")).toEqual([{ d: "two" }]);
  });
});
