import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lockNewMessage, markSent, messageLockMs, removeMessage } from "../../messages";
import type { Row } from "../../store/journalDb";
import { installTestJournal, useTestJournal } from "../../store/testing/sqliteJournal";
import { addToTherapy, parkNewThought, setThoughtStatus, type ThoughtStatus } from "../../thoughts";
import { messageInsight, thoughtInsight } from "./insights";
import { readMessageStats, readThoughtStats } from "./stats";

const DAY_MS = 86_400_000;
const THIRTY_DAYS_MS = 2_592_000_000;

describe("from the local journal", () => {
  const journal = useTestJournal();

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-20T09:00:00.000Z"));
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  describe("readThoughtStats", () => {
    const since = () => new Date(Date.now() - THIRTY_DAYS_MS).toISOString();

    /** Parks a thought and, when asked, reviews it `daysAgo` days before the test's now. */
    async function thought(status: ThoughtStatus, daysAgo: number): Promise<void> {
      const now = Date.now();
      vi.setSystemTime(now - daysAgo * DAY_MS - 3_600_000);
      const { id } = await parkNewThought("myśl");
      vi.setSystemTime(now - daysAgo * DAY_MS);
      await setThoughtStatus(id, status);
      vi.setSystemTime(now);
    }

    it("counts nothing in an empty journal", async () => {
      expect(await readThoughtStats(since())).toEqual({ total: 0, letGo: 0, important: 0, therapy: 0 });
    });

    it("adds up the reviews of the last 30 days by status, discussed ones as therapy", async () => {
      await thought("let_go", 1);
      await thought("let_go", 29);
      await thought("important", 3);
      await thought("therapy", 4);
      await thought("discussed", 5);
      await thought("let_go", 31);
      expect(await readThoughtStats(since())).toEqual({ total: 5, letGo: 2, important: 1, therapy: 2 });
    });

    it("counts a review exactly at the start of the window and none before it", async () => {
      await thought("let_go", 30);
      expect(await readThoughtStats(since())).toEqual({ total: 1, letGo: 1, important: 0, therapy: 0 });
      expect(await readThoughtStats(new Date(Date.now() - THIRTY_DAYS_MS + 1).toISOString())).toEqual({
        total: 0,
        letGo: 0,
        important: 0,
        therapy: 0,
      });
    });

    it("skips thoughts put on the therapy list unreviewed, parked ones and deleted ones", async () => {
      await addToTherapy("prosto na terapię");
      await parkNewThought("czeka na przegląd");
      await thought("important", 2);
      journal.raw
        .prepare("UPDATE thoughts SET deleted_at = ? WHERE status = 'important'")
        .run(new Date().toISOString());
      expect(await readThoughtStats(since())).toEqual({ total: 0, letGo: 0, important: 0, therapy: 0 });
    });

    it("gives the singular line for one thought let go", async () => {
      await thought("let_go", 2);
      expect(thoughtInsight(await readThoughtStats(since()))).toBe(
        "Z 1 myśli odłożonej w tym miesiącu 1 okazała się nieważna.",
      );
    });

    it("ends with 0 when thoughts were reviewed but none let go", async () => {
      await thought("important", 2);
      await thought("therapy", 2);
      expect(thoughtInsight(await readThoughtStats(since()))).toBe(
        "Z 2 myśli odłożonych w tym miesiącu 0 okazało się nieważnych.",
      );
    });
  });

  describe("readMessageStats", () => {
    const window = () => {
      const now = Date.now();
      return [new Date(now).toISOString(), new Date(now - THIRTY_DAYS_MS).toISOString()] as const;
    };

    /** Locks a message `daysAgo` days before now; the clock goes back to now. */
    async function locked(daysAgo: number): Promise<string> {
      const now = Date.now();
      vi.setSystemTime(now - daysAgo * DAY_MS);
      const { id } = await lockNewMessage("Ola", "treść");
      vi.setSystemTime(now);
      return id;
    }

    it("reads 0 and 0 from an empty journal", async () => {
      expect(await readMessageStats(...window())).toEqual({ unlocked: 0, sent: 0 });
    });

    it("counts unlocked messages of the window and the sent ones among them", async () => {
      const sent = await locked(3);
      await markSent(sent);
      await locked(2);
      await locked(0.5); // still locked
      await locked(31); // created before the window
      expect(await readMessageStats(...window())).toEqual({ unlocked: 2, sent: 1 });
    });

    it("counts a message deleted after its unlock as unlocked and not sent", async () => {
      const id = await locked(2);
      await removeMessage(id);
      expect(await readMessageStats(...window())).toEqual({ unlocked: 1, sent: 0 });
      expect(messageInsight(await readMessageStats(...window()))).toBe(
        "Z 1 wiadomości, która się odblokowała, wysłałeś 0.",
      );
    });

    it("counts a message from the moment of its unlock", async () => {
      await locked(messageLockMs / DAY_MS);
      expect(await readMessageStats(...window())).toEqual({ unlocked: 1, sent: 0 });
      const [now, since] = window();
      expect(await readMessageStats(new Date(Date.parse(now) - 1).toISOString(), since)).toEqual({
        unlocked: 0,
        sent: 0,
      });
    });
  });
});

// The online journal answers through a remote function: its counts may come back as text,
// and a sum over no rows as NULL.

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
    expect(await readMessageStats("2025-03-20T09:00:00.000Z", "2025-02-18T09:00:00.000Z")).toEqual({
      unlocked: 0,
      sent: 0,
    });
  });
});
