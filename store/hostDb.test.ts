// The host journal's handle over the host's SQL service, faked at the bridge.
import { afterEach, describe, expect, it, vi } from "vitest";

/** The handle, over a host whose sql.execute answers `answer`. */
async function hostDbAnswering(answer: unknown) {
  vi.resetModules();
  const sent: unknown[] = [];
  vi.stubGlobal("stillwrenHost", {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      if (command === "sql.load") return "sqlite:stillwren.db";
      sent.push(args);
      return answer;
    },
  });
  const { openHostDb } = await import("./hostDb");
  return { db: await openHostDb(), sent };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("execute", () => {
  it.each([
    [[1, 42], 1],
    [[0, 42], 0],
    [[2500, 7], 2500],
  ])("answers the rows affected of the host's %j", async (answer, count) => {
    const { db, sent } = await hostDbAnswering(answer);
    expect(await db.execute("UPDATE t SET x = $1", ["a"])).toBe(count);
    expect(sent).toEqual([{ db: "sqlite:stillwren.db", query: "UPDATE t SET x = $1", values: ["a"] }]);
  });

  it.each([[null], [[]], [["1", 0]], [[-1, 0]], [[1.5, 0]]])(
    "refuses an answer it cannot read as a count: %j",
    async (answer) => {
      const { db } = await hostDbAnswering(answer);
      await expect(db.execute("UPDATE t SET x = 1")).rejects.toThrow(/unexpected answer to a write/);
    },
  );
});
