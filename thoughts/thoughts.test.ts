import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogue } from "../store/catalogue";
import { useLocalJournalForTests } from "../store/journal";
import { useTestJournal } from "../store/testing/sqliteJournal";
import {
  addToTherapy,
  listReviewThoughts,
  listTherapyThoughts,
  parkNewThought,
  setThoughtStatus,
  thoughtVisibleFrom,
  type ThoughtStatus,
} from "./thoughts";

const journal = useTestJournal();

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const thoughtRow = (id: string) => journal.raw.prepare("SELECT * FROM thoughts WHERE id = ?").get(id);

describe("thoughtVisibleFrom", () => {
  // Park instants in local time (no offset in the text), results in UTC.
  it.each([
    ["2025-03-10T23:59:00.000", "2025-03-11T05:00:00.000Z", "late evening: next morning"],
    ["2025-03-11T00:30:00.000", "2025-03-11T05:00:00.000Z", "after midnight: this morning"],
    ["2025-03-11T05:59:59.999", "2025-03-11T05:00:00.000Z", "just before six: this morning"],
    ["2025-03-11T06:00:00.000", "2025-03-12T05:00:00.000Z", "at six: next morning"],
    ["2025-02-28T12:00:00.000", "2025-03-01T05:00:00.000Z", "month end"],
    ["2025-12-31T10:00:00.000", "2026-01-01T05:00:00.000Z", "year end"],
    ["2026-01-01T03:00:00.000", "2026-01-01T05:00:00.000Z", "new year's night"],
    // Clocks go forward at 02:00 on 2025-03-30: six elapsed hours before 06:30 is still 29 March.
    ["2025-03-29T23:00:00.000", "2025-03-30T04:00:00.000Z", "evening before the spring change"],
    ["2025-03-30T06:30:00.000", "2025-03-30T04:00:00.000Z", "spring morning 06:30: 06:00 the same day"],
    ["2025-03-30T07:00:00.000", "2025-03-31T04:00:00.000Z", "spring morning 07:00: next day"],
    // Clocks go back at 03:00 on 2025-10-26: six elapsed hours before 05:30 is already 26 October.
    ["2025-10-26T04:59:00.000", "2025-10-26T05:00:00.000Z", "autumn morning 04:59: 06:00 the same day"],
    ["2025-10-26T05:30:00.000", "2025-10-27T05:00:00.000Z", "autumn morning 05:30: next day"],
    ["2025-10-25T22:00:00.000", "2025-10-26T05:00:00.000Z", "evening before the autumn change"],
  ])("parked %s returns %s (%s)", (parked, expected) => {
    const visibleFrom = thoughtVisibleFrom(new Date(parked));
    expect(visibleFrom.toISOString()).toBe(expected);
    expect([visibleFrom.getHours(), visibleFrom.getMinutes(), visibleFrom.getSeconds()]).toEqual([6, 0, 0]);
  });
});

describe("parkNewThought", () => {
  it("stores a parked thought that becomes due exactly at its return", async () => {
    vi.setSystemTime(new Date("2025-03-10T23:59:00.000"));
    const thought = await parkNewThought("Czy zamknąłem drzwi?");

    expect(thought).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      body: "Czy zamknąłem drzwi?",
      visibleFrom: "2025-03-11T05:00:00.000Z",
      status: "parked",
      createdAt: "2025-03-10T22:59:00.000Z",
    });
    expect(thoughtRow(thought.id)).toMatchObject({
      visible_from: "2025-03-11T05:00:00.000Z",
      created_at: "2025-03-10T22:59:00.000Z",
      updated_at: "2025-03-10T22:59:00.000Z",
      reviewed_at: null,
      deleted_at: null,
      dirty: 1,
    });

    expect(await listReviewThoughts(new Date("2025-03-11T04:59:59.999Z"))).toEqual([]);
    expect(await listReviewThoughts(new Date("2025-03-11T05:00:00.000Z"))).toEqual([thought]);
    vi.setSystemTime(new Date("2025-03-11T05:00:00.000Z"));
    expect(await listReviewThoughts()).toEqual([thought]);
  });

  it("is due from an explicit instant instead of 06:00", async () => {
    vi.setSystemTime(new Date("2025-03-10T18:00:00.000"));
    const midnight = new Date("2025-03-11T00:00:00.000");
    const thought = await parkNewThought("na później", midnight);

    expect(thought.visibleFrom).toBe("2025-03-10T23:00:00.000Z");
    expect(await listReviewThoughts(new Date(midnight.getTime() - 1))).toEqual([]);
    expect(await listReviewThoughts(midnight)).toEqual([thought]);
  });

  it.each([
    ["  spacje  ", "spacje"],
    ["\n\r\n\tłamanie\n\n", "łamanie"],
    ["\u00a0twarda spacja\u00a0", "twarda spacja"],
    ["\u2028\u0085\u3000inne odstępy\u202f", "inne odstępy"],
    [" pierwsza\n\n  druga\r\ntrzecia \n", "pierwsza\n\n  druga\r\ntrzecia"],
  ])("stores %j as %j", async (body, stored) => {
    const thought = await parkNewThought(body);
    expect(thought.body).toBe(stored);
    expect(thoughtRow(thought.id)).toMatchObject({ body: stored });
  });
});

describe("listReviewThoughts", () => {
  it("lists due parked thoughts only, the oldest created first", async () => {
    vi.setSystemTime(new Date("2025-03-10T09:00:00.000"));
    const older = await parkNewThought("pierwsza");
    vi.setSystemTime(new Date("2025-03-10T21:00:00.000"));
    const newer = await parkNewThought("druga");
    const reviewed = await parkNewThought("przejrzana");
    await setThoughtStatus(reviewed.id, "important");
    const deleted = await parkNewThought("usunięta");
    journal.raw.prepare("UPDATE thoughts SET deleted_at = ? WHERE id = ?").run("2025-03-10T21:00:00.000Z", deleted.id);
    await parkNewThought("na jutro", new Date("2025-03-12T00:00:00.000"));

    expect(await listReviewThoughts(new Date("2025-03-11T06:00:00.000"))).toEqual([older, newer]);
  });
});

describe("therapy list", () => {
  it("adds a thought once per id, keeping the first body", async () => {
    vi.setSystemTime(new Date("2025-03-10T12:00:00.000Z"));
    await addToTherapy("  pierwsza wersja\n", "6f1c1f5e-8a4b-4d3c-9e2f-1a2b3c4d5e6f");
    vi.setSystemTime(new Date("2025-03-11T12:00:00.000Z"));
    await expect(addToTherapy("druga wersja", "6f1c1f5e-8a4b-4d3c-9e2f-1a2b3c4d5e6f")).resolves.toBeUndefined();

    expect(await listTherapyThoughts()).toEqual([
      {
        id: "6f1c1f5e-8a4b-4d3c-9e2f-1a2b3c4d5e6f",
        body: "pierwsza wersja",
        visibleFrom: "2025-03-10T12:00:00.000Z",
        status: "therapy",
        createdAt: "2025-03-10T12:00:00.000Z",
      },
    ]);
    expect(thoughtRow("6f1c1f5e-8a4b-4d3c-9e2f-1a2b3c4d5e6f")).toMatchObject({
      updated_at: "2025-03-10T12:00:00.000Z",
      reviewed_at: null,
      dirty: 1,
    });
  });

  it("gives each thought without an id one of its own", async () => {
    await addToTherapy("jedna");
    await addToTherapy("jedna");
    expect((await listTherapyThoughts()).map((thought) => thought.body)).toEqual(["jedna", "jedna"]);
  });
});

describe("setThoughtStatus", () => {
  const stats = async (since: string) =>
    Object.fromEntries(
      (await journal.select<{ status: string; count: number }>(catalogue.thoughtStats, [since])).map((row) => [
        row.status,
        row.count,
      ]),
    );

  it("moves a discussed therapy thought off the list and into the statistics", async () => {
    vi.setSystemTime(new Date("2025-03-10T12:00:00.000Z"));
    const kept = await parkNewThought("na terapię");
    vi.setSystemTime(new Date("2025-03-11T07:00:00.000Z"));
    await setThoughtStatus(kept.id, "therapy");
    await addToTherapy("od razu na terapię", "therapy-direct");
    expect((await listTherapyThoughts()).map((thought) => thought.id)).toEqual([kept.id, "therapy-direct"]);
    expect(await stats("2025-03-01T00:00:00.000Z")).toEqual({ therapy: 1 });

    vi.setSystemTime(new Date("2025-03-20T17:00:00.000Z"));
    await setThoughtStatus("therapy-direct", "discussed");

    expect((await listTherapyThoughts()).map((thought) => thought.id)).toEqual([kept.id]);
    expect(thoughtRow("therapy-direct")).toMatchObject({
      status: "discussed",
      reviewed_at: "2025-03-20T17:00:00.000Z",
      updated_at: "2025-03-20T17:00:00.000Z",
      dirty: 1,
    });
    expect(await stats("2025-03-01T00:00:00.000Z")).toEqual({ therapy: 1, discussed: 1 });
    expect(await stats("2025-03-20T17:00:00.000Z")).toEqual({ discussed: 1 });
  });

  it.each<ThoughtStatus>(["important", "let_go", "therapy"])(
    "review as %s takes a thought off review",
    async (status) => {
      vi.setSystemTime(new Date("2025-03-10T12:00:00.000Z"));
      const thought = await parkNewThought("myśl");
      vi.setSystemTime(new Date("2025-03-11T08:00:00.000Z"));
      await setThoughtStatus(thought.id, status);

      expect(await listReviewThoughts()).toEqual([]);
      expect(thoughtRow(thought.id)).toMatchObject({ status, reviewed_at: "2025-03-11T08:00:00.000Z" });
    },
  );

  it("passes the table's refusal of an unknown status on", async () => {
    const thought = await parkNewThought("myśl");
    await expect(setThoughtStatus(thought.id, "forgotten" as ThoughtStatus)).rejects.toThrow(/CHECK constraint failed/);
    expect(thoughtRow(thought.id)).toMatchObject({ status: "parked", reviewed_at: null });
  });

  it("changes nothing for an unknown id", async () => {
    vi.setSystemTime(new Date("2025-03-10T12:00:00.000Z"));
    const thought = await parkNewThought("myśl");
    journal.raw.prepare("UPDATE thoughts SET dirty = 0").run();
    const before = journal.raw.prepare("SELECT * FROM thoughts ORDER BY id").all();

    vi.setSystemTime(new Date("2025-03-11T08:00:00.000Z"));
    await expect(setThoughtStatus("no-such-thought", "let_go")).resolves.toBeUndefined();

    expect(journal.raw.prepare("SELECT * FROM thoughts ORDER BY id").all()).toEqual(before);
    expect(thoughtRow(thought.id)).toMatchObject({ status: "parked", dirty: 0 });
  });
});

it.each([
  ["parkNewThought", () => parkNewThought("myśl")],
  ["listReviewThoughts", () => listReviewThoughts()],
  ["addToTherapy", () => addToTherapy("myśl")],
  ["listTherapyThoughts", () => listTherapyThoughts()],
  ["setThoughtStatus", () => setThoughtStatus("id", "let_go")],
])("%s fails before an owner is fixed", async (_name, operation) => {
  useLocalJournalForTests(async () => journal);
  await expect(operation()).rejects.toThrow("Wybierz dziennik.");
});
