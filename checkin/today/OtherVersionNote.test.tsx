import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { TodayScreen } = await import("./TodayScreen");

const journal = useTestJournal();
const day = "2025-03-10";
const stamp = "2025-03-10T08:00:00.000Z";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 10, 12, 0));
  journal.raw
    .prepare(
      "INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at, dirty) VALUES ('e', ?, 2, 3, 'tutaj, wieczorem', ?, ?, 0)",
    )
    .run(day, stamp, stamp);
  const other = {
    id: "e",
    day,
    mood: 5,
    anxiety: 1,
    sleep_hours: 8,
    rescue_med: 0,
    workout: 1,
    walk: 0,
    note: "tam, rano",
    created_at: stamp,
    updated_at: "2025-03-10T07:00:00.000Z",
    deleted_at: null,
    custom_tags: "[]",
  };
  journal.raw
    .prepare("INSERT INTO sync_others (tbl, id, body, kept_at) VALUES ('day_entries', 'e', ?, ?)")
    .run(JSON.stringify(other), stamp);
});

afterEach(() => {
  vi.useRealTimers();
});

const entry = () =>
  journal.raw.prepare("SELECT mood, anxiety, sleep_hours, workout, note, updated_at, dirty FROM day_entries").get();
const others = () =>
  journal.raw
    .prepare("SELECT id, body FROM sync_others")
    .all()
    .map((row) => ({ id: row.id, note: (JSON.parse(row.body as string) as { note: string }).note }));
const noteField = () => screen.getByRole("textbox", { name: "Notatka" }) as HTMLTextAreaElement;

describe("the other version of today's entry", () => {
  it("is shown calmly over the form, with its note, mood and anxiety", async () => {
    render(<TodayScreen />);
    const note = await screen.findByRole("region", { name: "Inna wersja wpisu" });
    expect(note.textContent).toContain("Ten wpis zmieniono też na innym urządzeniu");
    expect(note.textContent).toContain("nastrój 5/5 · super, lęk 1/5 · nie było");
    expect(note.textContent).toContain("tam, rano");
    expect(noteField().value).toBe("tutaj, wieczorem");
  });

  it.each([
    [
      "taking it makes it the entry, as a change to send, and keeps the replaced one as the other",
      "Przywróć tamtą wersję",
      { mood: 5, anxiety: 1, sleep_hours: 8, workout: 1, note: "tam, rano", dirty: 1 },
      [{ id: "e", note: "tutaj, wieczorem" }],
      "tam, rano",
    ],
    [
      "leaving it lets it go and changes nothing in the entry",
      "Zostaw tę wersję",
      { mood: 2, anxiety: 3, sleep_hours: null, workout: 0, note: "tutaj, wieczorem", dirty: 0 },
      [],
      "tutaj, wieczorem",
    ],
  ])("%s", async (_, button, stored, kept, shownNote) => {
    render(<TodayScreen />);
    fireEvent.click(await screen.findByRole("button", { name: button }));
    await waitFor(() => expect(others()).toEqual(kept));
    expect(entry()).toMatchObject(stored);
    if (stored.dirty === 1) expect(entry()?.updated_at).not.toBe(stamp);
    await waitFor(() => expect(noteField().value).toBe(shownNote));
    if (kept.length === 0) {
      await waitFor(() => expect(screen.queryByRole("region", { name: "Inna wersja wpisu" })).toBeNull());
    } else {
      await waitFor(() =>
        expect(screen.getByRole("region", { name: "Inna wersja wpisu" }).textContent).toContain("tutaj, wieczorem"),
      );
    }
  });
});
