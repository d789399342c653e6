// Rows from another device arriving while Today is on show: the form reads them unless the
// person is writing in it, whose words stay until saved.
import { beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "../../store/testing/dom";
import { announceJournalChanged } from "../../store/journalReplaced";
import { useTestJournal } from "../../store/testing/sqliteJournal";
const { TodayScreen } = await import("./TodayScreen");

const journal = useTestJournal();
const stamp = "2025-03-10T08:00:00.000Z";
let day = "";

beforeEach(() => {
  const now = new Date();
  day = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
  journal.raw
    .prepare(
      "INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at, dirty) VALUES ('e', ?, 2, 3, 'stąd', ?, ?, 0)",
    )
    .run(day, stamp, stamp);
});

const noteField = () => screen.getByRole("textbox", { name: "Notatka" }) as HTMLTextAreaElement;
const fromElsewhere = (note: string) =>
  act(() => {
    journal.raw.prepare("UPDATE day_entries SET note = ?, updated_at = ? WHERE id = 'e'").run(note, stamp);
    announceJournalChanged();
  });

describe("another device's rows on the Today screen", () => {
  it("are read into a form nobody is editing", async () => {
    render(<TodayScreen />);
    await waitFor(() => expect(noteField().value).toBe("stąd"));
    await fromElsewhere("z telefonu");
    await waitFor(() => expect(noteField().value).toBe("z telefonu"));
  });

  it("leave the words being written as they are", async () => {
    render(<TodayScreen />);
    await waitFor(() => expect(noteField().value).toBe("stąd"));
    const field = noteField();
    fireEvent.input(field, { target: { value: "piszę właśnie" } });
    await fromElsewhere("z telefonu");
    await new Promise((resolve) => setTimeout(resolve, 50));
    // The same field, not one drawn anew: focus and the caret stay where the person left them.
    expect(noteField()).toBe(field);
    expect(field.value).toBe("piszę właśnie");
  });
});
