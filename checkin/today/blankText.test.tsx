// One idea of blank text across the check-in: the later note, the day's note and own tag names.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { plainEntryInput } from "../entries/testing/entryInput";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { whiteSpaceCases } from "../../store/testing/whiteSpaceCases";

import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { EntryForm } = await import("./EntryForm");
const { ActivityTagPicker } = await import("./ActivityTagPicker");
const { saveEntry } = await import("../entries");
const { isValidTagName } = await import("../entries");

const journal = useTestJournal();

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe.each(whiteSpaceCases)("$name", ({ char, blank }) => {
  it(`${blank ? "alone does not" : "alone does"} make the later note worth saving`, async () => {
    render(<EntryForm day="2025-03-10" onSaved={() => {}} />);
    const note = (await screen.findByRole("textbox", { name: "Parę słów na później" })) as HTMLTextAreaElement;
    const save = () => screen.getByRole("button", { name: /^Zapisz/ }) as HTMLButtonElement;
    fireEvent.input(note, { target: { value: char.repeat(2) } });
    expect(save().disabled).toBe(blank);
  });

  it(`is ${blank ? "" : "not "}trimmed from the day's note`, async () => {
    const saved = await saveEntry("2025-03-10", { ...plainEntryInput, note: `${char}Notatka${char}` });
    const stored = blank ? "Notatka" : `${char}Notatka${char}`;
    expect(saved.note).toBe(stored);
    expect(journal.raw.prepare("SELECT note FROM day_entries").get()).toEqual({ note: stored });
  });

  it(`${blank ? "is" : "is not"} refused as a tag name alone, and ${blank ? "is" : "is not"} trimmed from one`, async () => {
    expect(isValidTagName(char)).toBe(!blank && char !== "\u001c");
    expect(isValidTagName(`Joga${char}`)).toBe(!blank && char !== "\u001c");

    render(
      <ActivityTagPicker
        values={{ rescueMed: false, workout: false, walk: false, customTags: [] }}
        onChange={() => {}}
        disabled={false}
        onBusyChange={() => {}}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "+ Dodaj" }));
    const field = screen.getByRole("textbox", { name: "Nazwa nowego tagu" });
    fireEvent.input(field, { target: { value: char } });
    fireEvent.keyDown(field, { key: "Enter" });
    const said = () => document.querySelector('.tag-group [role="status"]')?.textContent ?? "";
    if (blank) expect(said()).toBe("Wpisz nazwę tagu.");
    else expect(said()).not.toBe("Wpisz nazwę tagu.");

    fireEvent.input(field, { target: { value: `${char}Joga${char}` } });
    fireEvent.keyDown(field, { key: "Enter" });
    const names = () => journal.raw.prepare("SELECT name FROM activity_tags WHERE name_key LIKE '%joga%'").all();
    if (blank) await waitFor(() => expect(names()).toEqual([{ name: "Joga" }]));
    else expect(names().filter(({ name }) => name === "Joga")).toEqual([]);
  });
});
