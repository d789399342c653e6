// The online journal answers through a remote function: its counts may come back as text,
// and a sum over no rows as NULL. The local journal's answers are tested with the insights.
import { describe, expect, it } from "vitest";
import type { Row } from "../store/journalDb";
import { installTestJournal } from "../store/testing/sqliteJournal";
import { readMessageStats, readThoughtStats } from "./stats";

function answering(rows: Row[]) {
  installTestJournal({ persistent: true, select: async <T extends Row>() => rows as T[], execute: async () => 0 });
}

describe("counts as another journal answers them", () => {
  it.each<[string, unknown, number]>([
    ["a number", 3, 3],
    ["text", "3", 3],
    ["text with spaces", " 12 ", 12],
    ["empty text", "", 0],
    ["NULL", null, 0],
    ["text that is no number", "trzy", 0],
  ])("%s", async (_what, answered, counted) => {
    answering([{ total: answered, sent: answered }]);
    expect(await readMessageStats("2025-03-20T09:00:00.000Z", "2025-02-18T09:00:00.000Z")).toEqual({
      unlocked: counted,
      sent: counted,
    });

    answering([
      { status: "let_go", count: answered },
      { status: "discussed", count: answered },
    ]);
    expect(await readThoughtStats("2025-02-18T09:00:00.000Z")).toEqual({
      total: 2 * counted,
      letGo: counted,
      important: 0,
      therapy: counted,
    });
  });

  it("reads no row of message counts as none", async () => {
    answering([]);
    expect(await readMessageStats("2025-03-20T09:00:00.000Z", "2025-02-18T09:00:00.000Z")).toEqual({ unlocked: 0, sent: 0 });
  });
});
