// The later note's day is today at the moment of saving, whatever day the form was opened on.
import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { EntryForm } from "./EntryForm";

const journal = useTestJournal();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
});

afterEach(() => {
  vi.useRealTimers();
});

const thoughtRows = () => journal.raw.prepare("SELECT body, visible_from FROM thoughts").all();

describe("the later note when the form was opened before midnight", () => {
  it.each([
    // Back from 00:00 on 12 March (UTC+1), not on 11 March.
    [
      "just after midnight",
      "2025-03-10",
      new Date(2025, 2, 10, 23, 58),
      new Date(2025, 2, 11, 0, 3),
      "2025-03-11T23:00:00.000Z",
    ],
    // The clock moved forward in the night: 31 March 00:00 is UTC+2.
    [
      "the morning after the clock change",
      "2025-03-29",
      new Date(2025, 2, 29, 23, 58),
      new Date(2025, 2, 30, 9, 0),
      "2025-03-30T22:00:00.000Z",
    ],
  ])(
    "saved %s comes back from the midnight after the saving day",
    async (_when, day, openedAt, savedAt, visibleFrom) => {
      vi.setSystemTime(openedAt);
      render(<EntryForm day={day} onSaved={() => {}} />);
      const note = (await screen.findByRole("textbox", { name: "Parę słów na później" })) as HTMLTextAreaElement;
      fireEvent.input(note, { target: { value: "zadzwonić do Ani" } });

      vi.setSystemTime(savedAt);
      fireEvent.click(screen.getByRole("button", { name: "Zapisz" }));

      await waitFor(() => expect(thoughtRows()).toEqual([{ body: "zadzwonić do Ani", visible_from: visibleFrom }]));
    },
  );
});
