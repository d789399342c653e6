import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { CodedError, HOST_ERROR_CODES, codedErrorOf, failureOf, wireFailureOf } from "./errorCodes";
import { journalProblemError, journalProblemOf } from "./journalProblem";

describe("error codes", () => {
  it("are the host's codes, name for name", () => {
    const source = readFileSync(new URL("../host/core/error/error.cpp", import.meta.url), "utf8");
    const named = [...source.matchAll(/case Code::(\w+):\s*return "(\w+)";/g)];
    expect(named.every(([, member, name]) => member === name)).toBe(true);
    expect(named.map(([, , name]) => name)).toEqual([...HOST_ERROR_CODES]);
  });

  it("keep the text, the code and the file of what the channel or a worker rejected with", () => {
    const fromHost = Object.assign(new Error("database damaged (~/x.db): quick_check"), {
      code: "database_damaged",
      file: "~/x.db",
    });
    const cases: [unknown, string, string, string | undefined][] = [
      [fromHost, "database damaged (~/x.db): quick_check", "database_damaged", "~/x.db"],
      [Object.assign(new Error("nope"), { code: "no such code" }), "nope", "internal", undefined],
      [new Error("unknown command x"), "unknown command x", "internal", undefined],
      [{ message: "from elsewhere" }, "from elsewhere", "internal", undefined],
      ["plain text", "plain text", "internal", undefined],
    ];
    for (const [error, message, code, file] of cases) {
      const coded = codedErrorOf(error);
      expect(coded).toBeInstanceOf(CodedError);
      expect(coded).toBeInstanceOf(Error);
      expect([coded.message, coded.code, coded.file]).toEqual([message, code, file]);
    }
    const same = new CodedError("write_failed", "cannot write the file: x");
    expect(codedErrorOf(same)).toBe(same);
  });

  it("name SQLite's own failures in the worker as the host does, and nothing else", () => {
    const sqlite = Object.assign(new Error("no such table: nope"), { name: "SQLite3Error", resultCode: 1 });
    expect(failureOf(sqlite)).toMatchObject({ code: "sql_failed", message: "no such table: nope" });
    expect(failureOf(new TypeError("x is undefined")).code).toBe("internal");
    const refused = new CodedError("sql_invalid", "query holds no SQL statement");
    expect(failureOf(refused)).toBe(refused);
    expect(wireFailureOf(journalProblemError("newer", "/stillwren.db", "version 9"))).toEqual({
      error: "database newer (/stillwren.db): version 9",
      code: "database_newer",
      file: "/stillwren.db",
    });
    expect(wireFailureOf(refused)).toEqual({ error: "query holds no SQL statement", code: "sql_invalid" });
  });
});

describe("journal problems", () => {
  it("are read from the code and the file, never from the text", () => {
    const kinds = ["unwritable", "damaged", "foreign", "newer", "migration", "unreadable"] as const;
    for (const kind of kinds) {
      const error = codedErrorOf(
        Object.assign(new Error("whatever the text"), { code: `database_${kind}`, file: "~/j.db" }),
      );
      expect(journalProblemOf(error)).toEqual({ kind, file: "~/j.db" });
      expect(journalProblemOf(journalProblemError(kind, "/stillwren.db", "detail"))).toEqual({
        kind,
        file: "/stillwren.db",
      });
    }
    expect(journalProblemOf(new CodedError("database_damaged", "no file named"))).toEqual({
      kind: "damaged",
      file: "",
    });
    // Text that only looks like such an error is another failure.
    expect(journalProblemOf(new Error("database damaged (~/j.db): quick_check"))).toBeNull();
    for (const code of ["database_not_loaded", "unknown_database", "sql_failed", "no_host"] as const) {
      expect(journalProblemOf(new CodedError(code, "x"))).toBeNull();
    }
    expect(journalProblemOf("database_damaged")).toBeNull();
    expect(journalProblemOf(null)).toBeNull();
  });
});
