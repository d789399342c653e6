import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogue } from "../../store/catalogue";
import { createDraftStore } from "./drafts";
import { type RecordingJournal, recordingJournal } from "../../store/testing/recordingJournal";
import { installTestJournal, useTestJournal } from "../../store/testing/sqliteJournal";

import { cleanup, fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { EntryForm } = await import("./EntryForm");

const journal = useTestJournal();
let recorded: RecordingJournal;
let saves: number;

beforeEach(() => {
  recorded = recordingJournal(journal);
  installTestJournal(recorded);
  saves = 0;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const day = "2025-03-10";

async function openForm(formDay = day) {
  render(<EntryForm day={formDay} onSaved={() => saves++} />);
  await screen.findByRole("radiogroup", { name: "Nastrój" });
}

const saveButton = () => screen.getByRole("button", { name: /^(Zapisz|Zapisz zmiany|Zapisano)$/ }) as HTMLButtonElement;
const radio = (name: string) => screen.getByRole("radio", { name }) as HTMLInputElement;
const laterNote = () => screen.getByRole("textbox", { name: "Parę słów na później" }) as HTMLTextAreaElement;
const entryRows = () => journal.raw.prepare("SELECT * FROM day_entries ORDER BY day").all();
const thoughtRows = () => journal.raw.prepare("SELECT body, visible_from, status FROM thoughts").all();

/**
 * A stored entry (so the save changes nothing else the form shows), mood 4 chosen and saved,
 * and mood 1 chosen while that save is held; `release` lets the save finish.
 */
async function editWhileSaveHeld() {
  storeRow({ mood: 2 });
  const drafts = createDraftStore();
  render(<EntryForm day={day} drafts={drafts} onSaved={() => saves++} />);
  await screen.findByRole("radiogroup", { name: "Nastrój" });
  fireEvent.click(radio("4/5 · dobrze"));
  const release = recorded.holdNext(catalogue.updateEntry);
  fireEvent.click(saveButton());
  fireEvent.click(radio("1/5 · dno"));
  return { drafts, release };
}

function storeRow(columns: Record<string, string | number | null>) {
  const row = {
    id: "stored-entry",
    day,
    mood: 3,
    anxiety: 3,
    created_at: "2025-03-10T08:00:00.000Z",
    updated_at: "2025-03-10T08:00:00.000Z",
    ...columns,
  };
  const names = Object.keys(row);
  journal.raw
    .prepare(`INSERT INTO day_entries (${names.join(", ")}) VALUES (${names.map((n) => `@${n}`).join(", ")})`)
    .run(row);
}

describe("entry form", () => {
  it("starts a new day with nothing chosen but 7h, and saves once mood and anxiety are chosen", async () => {
    await openForm();
    expect(
      screen
        .getAllByRole("radio")
        .filter((r) => (r as HTMLInputElement).checked)
        .map((r) => r.getAttribute("aria-label")),
    ).toEqual(["7h"]);
    expect(saveButton().textContent).toBe("Zapisz");
    expect(saveButton().disabled).toBe(true);

    fireEvent.click(radio("4/5 · dobrze"));
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(radio("nie było"));
    expect(saveButton().disabled).toBe(false);

    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(saves).toBe(1);
    expect(entryRows()).toMatchObject([{ day, mood: 4, anxiety: 1, sleep_hours: 7, custom_tags: "[]", note: "" }]);

    // The next change brings the label back.
    fireEvent.click(radio("8h"));
    expect(saveButton().textContent).toBe("Zapisz zmiany");
  });

  it("shows an older entry as stored and keeps anxiety 2 when it is saved untouched; no sleep value becomes 7", async () => {
    storeRow({ anxiety: 2, sleep_hours: null, mood: 2, custom_tags: '["Joga"]', note: "stara notatka" });
    await openForm();
    expect(radio("był").checked).toBe(true);
    expect(radio("7h").checked).toBe(true);
    expect(radio("2/5 · słabo").checked).toBe(true);
    expect(saveButton().textContent).toBe("Zapisz zmiany");
    expect(saveButton().disabled).toBe(false);

    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    // A tag that is no longer in the list stays with the entry.
    expect(entryRows()).toMatchObject([
      { id: "stored-entry", anxiety: 2, sleep_hours: 7, mood: 2, custom_tags: '["Joga"]', note: "stara notatka" },
    ]);
  });

  it("parks a later note alone, visible from the next local midnight, when the entry is not complete", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 10, 23, 50));
    await openForm();
    fireEvent.click(radio("3/5 · ok"));
    fireEvent.input(laterNote(), { target: { value: "  zadzwonić do Ani  " } });
    expect(saveButton().disabled).toBe(false);

    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(saveButton().disabled).toBe(true);
    expect(laterNote().value).toBe("");
    expect(entryRows()).toEqual([]);
    expect(saves).toBe(0);
    // 00:00 on 11 March in Warsaw (UTC+1), not the thoughts' 06:00.
    expect(thoughtRows()).toEqual([
      { body: "zadzwonić do Ani", visible_from: "2025-03-10T23:00:00.000Z", status: "parked" },
    ]);
    expect(screen.queryByText("Nie udało się zapisać. Spróbuj jeszcze raz.")).toBeNull();
  });

  it("keeps the saved entry and the later note's text when parking fails", async () => {
    journal.raw.exec("DROP TABLE thoughts");
    await openForm();
    fireEvent.click(radio("5/5 · super"));
    fireEvent.click(radio("był mocny"));
    fireEvent.input(laterNote(), { target: { value: "na jutro" } });
    fireEvent.click(saveButton());

    await screen.findByText("Nie udało się zapisać. Spróbuj jeszcze raz.");
    expect(entryRows()).toMatchObject([{ mood: 5, anxiety: 5 }]);
    expect(saves).toBe(1);
    expect(laterNote().value).toBe("na jutro");
    expect(saveButton().textContent).toBe("Zapisz zmiany");

    // Any change takes the error line away.
    fireEvent.input(laterNote(), { target: { value: "na jutro!" } });
    expect(screen.queryByText("Nie udało się zapisać. Spróbuj jeszcze raz.")).toBeNull();
  });

  it("offers no save after a failed first read, so the stored entry stays; a retry shows it", async () => {
    storeRow({ mood: 2, anxiety: 5, note: "zapisane wcześniej" });
    recorded.failNext(catalogue.entry);
    render(<EntryForm day={day} onSaved={() => saves++} />);

    await screen.findByText("Nie udało się wczytać wpisu z tego dnia.");
    expect(screen.queryByText("Nie udało się zapisać. Spróbuj jeszcze raz.")).toBeNull();
    expect(screen.queryByRole("radiogroup", { name: "Nastrój" })).toBeNull();
    expect(document.querySelector("form")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Spróbuj ponownie" }));
    await screen.findByRole("radiogroup", { name: "Nastrój" });
    expect(radio("2/5 · słabo").checked).toBe(true);
    expect(saveButton().textContent).toBe("Zapisz zmiany");
    expect(entryRows()).toMatchObject([{ mood: 2, anxiety: 5, note: "zapisane wcześniej" }]);
  });

  it("leaves the form unsaved when the mood or the note changes while a save runs", async () => {
    for (const edit of [
      () => fireEvent.click(radio("1/5 · dno")),
      () => fireEvent.input(screen.getByRole("textbox", { name: "Notatka" }), { target: { value: "po chwili" } }),
    ]) {
      await openForm();
      fireEvent.click(radio("4/5 · dobrze"));
      fireEvent.click(radio("był"));
      const release = recorded.holdNext(entryRows().length === 0 ? catalogue.insertEntry : catalogue.updateEntry);
      fireEvent.click(saveButton());
      edit();
      release();

      await waitFor(() => expect(saveButton().disabled).toBe(false));
      expect(saveButton().textContent).toBe("Zapisz zmiany");
      expect(entryRows()).toMatchObject([{ mood: 4, anxiety: 3, note: "" }]);
      cleanup();
    }
  });

  it("keeps an edit made while a save runs in the drafts, for the next form of the day", async () => {
    const { drafts, release } = await editWhileSaveHeld();
    release();

    await waitFor(() => expect(saveButton().disabled).toBe(false));
    expect(saveButton().textContent).toBe("Zapisz zmiany");
    expect(entryRows()).toMatchObject([{ mood: 4 }]);
    expect(drafts.current()).toMatchObject({ day, values: { mood: 1 } });
    cleanup();

    render(<EntryForm day={day} drafts={drafts} onSaved={() => saves++} />);
    expect(radio("1/5 · dno").checked).toBe(true);
    expect(saveButton().textContent).toBe("Zapisz zmiany");
    // The draft compares against what the save wrote, so saving it is not refused.
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(entryRows()).toMatchObject([{ mood: 1 }]);
  });

  it("keeps an edit made while a save runs when the screen is left before the save ends", async () => {
    const { drafts, release } = await editWhileSaveHeld();
    cleanup();
    release();

    await waitFor(() => expect(entryRows()).toMatchObject([{ mood: 4 }]));
    await new Promise((resume) => setTimeout(resume, 20));
    expect(drafts.current()).toMatchObject({ day, values: { mood: 1 } });
  });

  it("keeps unsaved edits for the next form of the day, and lets them go once a save that outlived the form ends", async () => {
    const drafts = createDraftStore();
    render(<EntryForm day={day} drafts={drafts} onSaved={() => saves++} />);
    await screen.findByRole("radiogroup", { name: "Nastrój" });
    fireEvent.click(radio("2/5 · słabo"));
    cleanup();

    render(<EntryForm day={day} drafts={drafts} onSaved={() => saves++} />);
    expect(radio("2/5 · słabo").checked).toBe(true);
    fireEvent.click(radio("był"));
    const release = recorded.holdNext(catalogue.insertEntry);
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().disabled).toBe(true));
    cleanup();
    expect(drafts.current()).not.toBeNull();

    release();
    await waitFor(() => expect(entryRows()).toMatchObject([{ mood: 2, anxiety: 3 }]));
    await waitFor(() => expect(drafts.current()).toBeNull());
  });

  it.each<[string, (form: { note: () => HTMLTextAreaElement; pill: () => HTMLElement }) => void]>([
    ["an activity toggled on and off", ({ pill }) => (fireEvent.click(pill()), fireEvent.click(pill()))],
    ["spaces typed around the saved note", ({ note }) => fireEvent.input(note(), { target: { value: "\n tekst  " } })],
  ])("after a save, %s leaves no draft: the next form shows the stored entry", async (_, edit) => {
    const drafts = createDraftStore();
    render(<EntryForm day={day} drafts={drafts} onSaved={() => saves++} />);
    await screen.findByRole("radiogroup", { name: "Nastrój" });
    const note = () => screen.getByRole("textbox", { name: "Notatka" }) as HTMLTextAreaElement;
    const pill = () => screen.getByRole("button", { name: "Spacer" });
    fireEvent.click(radio("4/5 · dobrze"));
    fireEvent.click(radio("nie było"));
    fireEvent.input(note(), { target: { value: "  tekst  " } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(entryRows()).toMatchObject([{ note: "tekst" }]));
    await screen.findByRole("button", { name: "Zapisano" });
    edit({ note, pill });
    expect(drafts.current()).toBeNull();
    cleanup();

    render(<EntryForm day={day} drafts={drafts} onSaved={() => saves++} />);
    await screen.findByRole("radiogroup", { name: "Nastrój" });
    expect(note().value).toBe("tekst");
    expect(saveButton().textContent).toBe("Zapisz zmiany");
  });

  it("disables the later note while saving and does not start a second save", async () => {
    await openForm();
    fireEvent.click(radio("1/5 · dno"));
    fireEvent.click(radio("był"));
    fireEvent.click(saveButton());
    expect(laterNote().disabled).toBe(true);
    expect(saveButton().disabled).toBe(true);
    fireEvent.submit(saveButton().form!);
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(entryRows()).toHaveLength(1);
    expect(saves).toBe(1);
  });
});

describe("an entry changed on another device", () => {
  it("is not overwritten: the save says why and the form keeps what the user chose and wrote", async () => {
    storeRow({ note: "rano" });
    await openForm();
    // Meanwhile another device saves the same day.
    journal.raw.prepare("UPDATE day_entries SET note = 'z telefonu', updated_at = '2025-03-10T09:00:00.000Z'").run();
    fireEvent.click(radio("5/5 · super"));
    const note = screen.getByRole("textbox", { name: "Notatka" }) as HTMLTextAreaElement;
    fireEvent.input(note, { target: { value: "z komputera" } });
    fireEvent.click(saveButton());
    await screen.findByText(/zmienił się w międzyczasie na innym urządzeniu/);
    expect(radio("5/5 · super").checked).toBe(true);
    expect(note.value).toBe("z komputera");
    expect(entryRows()).toMatchObject([{ note: "z telefonu", updated_at: "2025-03-10T09:00:00.000Z" }]);
    expect(saves).toBe(0);
  });

  it("removed behind the form's back: the save that reached no row says it failed, and a retry saves anew", async () => {
    storeRow({ note: "rano" });
    await openForm();
    // Between the save's read and its write the row goes, as a cleanup on another device would take it.
    recorded.before(catalogue.updateEntry, () => journal.raw.prepare("DELETE FROM day_entries").run());
    fireEvent.click(radio("5/5 · super"));
    fireEvent.click(saveButton());
    await screen.findByText("Nie udało się zapisać. Spróbuj jeszcze raz.");
    expect(saveButton().textContent).not.toBe("Zapisano");
    expect(saves).toBe(0);
    expect(entryRows()).toEqual([]);

    recorded.reset();
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(entryRows()).toMatchObject([{ day, mood: 5, note: "rano" }]);
    expect(saves).toBe(1);
  });

  it("saves twice in a row from the same form", async () => {
    storeRow({ note: "rano" });
    await openForm();
    fireEvent.click(radio("5/5 · super"));
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    fireEvent.click(radio("2/5 · słabo"));
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(entryRows()).toMatchObject([{ mood: 2 }]);
    expect(saves).toBe(2);
  });
});

describe("own activity tags", () => {
  const tagRows = () => journal.raw.prepare("SELECT name, slot FROM activity_tags ORDER BY rowid").all();
  const addTags = (...names: string[]) => {
    for (const name of names) {
      journal.raw
        .prepare(
          "INSERT INTO activity_tags (slot, name_key, name) SELECT MIN(n), ?, ? FROM (SELECT 1 n UNION SELECT 2 UNION SELECT 3 UNION SELECT 4 UNION SELECT 5) WHERE n NOT IN (SELECT slot FROM activity_tags)",
        )
        .run(name.normalize("NFC").toLocaleLowerCase("pl"), name);
    }
  };
  const status = () => document.querySelector('.tag-group [role="status"]')!.textContent;
  const field = () => screen.getByRole("textbox", { name: "Nazwa nowego tagu" }) as HTMLInputElement;
  const toggle = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

  async function openTags() {
    await openForm();
    await waitFor(() => expect(document.querySelector(".tag-add, .tag-own")).not.toBeNull());
  }

  async function typeAndEnter(text: string) {
    fireEvent.input(field(), { target: { value: text } });
    fireEvent.keyDown(field(), { key: "Enter" });
  }

  it("refuses a blank name, a fixed activity and an existing tag in any letter case, storing nothing", async () => {
    addTags("Joga");
    await openTags();
    fireEvent.click(screen.getByRole("button", { name: "+ Dodaj" }));
    expect(document.activeElement).toBe(field());
    expect(field().placeholder).toBe("Nazwa tagu");
    expect(field().maxLength).toBe(20);

    await typeAndEnter("   ");
    expect(status()).toBe("Wpisz nazwę tagu.");
    expect(field().getAttribute("aria-describedby")).toBe(document.querySelector('.tag-group [role="status"]')!.id);

    // Typing clears the message.
    fireEvent.input(field(), { target: { value: "s" } });
    expect(status()).toBe("");
    expect(field().hasAttribute("aria-describedby")).toBe(false);

    await typeAndEnter("SPACER");
    expect(status()).toBe("Wybierz inną nazwę (do 20 znaków).");
    await typeAndEnter("  lek DORAŹNY ");
    expect(status()).toBe("Wybierz inną nazwę (do 20 znaków).");
    await typeAndEnter("jOGA");
    expect(status()).toBe("Wybierz inną nazwę (do 20 znaków).");

    expect(field().value).toBe("jOGA");
    expect(tagRows()).toEqual([{ name: "Joga", slot: 1 }]);
  });

  it("stores a new tag, chooses it for today and moves the focus to it", async () => {
    await openTags();
    fireEvent.click(screen.getByRole("button", { name: "+ Dodaj" }));
    await typeAndEnter("  Czytanie ");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Nazwa nowego tagu" })).toBeNull());
    expect(tagRows()).toEqual([{ name: "Czytanie", slot: 1 }]);
    expect(toggle("Czytanie").getAttribute("aria-pressed")).toBe("true");
    await waitFor(() => expect(document.activeElement).toBe(toggle("Czytanie")));
    expect(screen.getByRole("button", { name: "Usuń tag „Czytanie” z listy" })).toBeTruthy();

    // The choice is stored with the next save only.
    expect(entryRows()).toEqual([]);
    fireEvent.click(radio("3/5 · ok"));
    fireEvent.click(radio("był"));
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(entryRows()).toMatchObject([{ custom_tags: '["Czytanie"]' }]);
  });

  it("ignores Enter while an input method is composing, and closes the field on Escape", async () => {
    await openTags();
    fireEvent.click(screen.getByRole("button", { name: "+ Dodaj" }));
    fireEvent.input(field(), { target: { value: "にほん" } });
    fireEvent.keyDown(field(), { key: "Enter", isComposing: true });
    // An add would have made the group busy at once.
    expect((document.querySelector(".tag-group") as HTMLFieldSetElement).disabled).toBe(false);
    expect(field().value).toBe("にほん");

    fireEvent.keyDown(field(), { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "Nazwa nowego tagu" })).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "+ Dodaj" })));
    expect(tagRows()).toEqual([]);
  });

  it("shows no add control at five tags, and the limit message when another device took the last slot", async () => {
    addTags("a", "b", "c", "d");
    await openTags();
    fireEvent.click(screen.getByRole("button", { name: "+ Dodaj" }));
    addTags("z innego okna");
    await typeAndEnter("e");

    await waitFor(() => expect(status()).toBe("Możesz mieć najwyżej 5 własnych tagów."));
    expect(screen.queryByRole("button", { name: "+ Dodaj" })).toBeNull();
    expect(screen.queryByRole("textbox", { name: "Nazwa nowego tagu" })).toBeNull();
    expect(toggle("z innego okna").getAttribute("aria-pressed")).toBe("false");
    await waitFor(() => expect(document.activeElement).toBe(toggle("Lek doraźny")));
    expect(tagRows().map((row) => (row as { name: string }).name)).toEqual(["a", "b", "c", "d", "z innego okna"]);
  });

  it("removing a tag takes it off today's form at once; the stored entry keeps it until the next save", async () => {
    addTags("Joga", "Basen");
    storeRow({ custom_tags: '["joga","Basen"]' });
    await openTags();
    expect(toggle("Joga").getAttribute("aria-pressed")).toBe("true");

    fireEvent.click(screen.getByRole("button", { name: "Usuń tag „Joga” z listy" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Joga" })).toBeNull());
    expect(tagRows()).toEqual([{ name: "Basen", slot: 2 }]);
    expect(entryRows()).toMatchObject([{ custom_tags: '["joga","Basen"]' }]);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "+ Dodaj" })));

    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    expect(entryRows()).toMatchObject([{ custom_tags: '["Basen"]' }]);
  });

  it("keeps a stored name missing from the list until an own tag is toggled", async () => {
    addTags("Basen", "Rower");
    storeRow({ custom_tags: '["Stary","basen"]' });
    await openTags();
    expect(toggle("Basen").getAttribute("aria-pressed")).toBe("true");

    fireEvent.click(toggle("Rower"));
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Zapisano"));
    // Names as the list spells them, in list order.
    expect(entryRows()).toMatchObject([{ custom_tags: '["Basen","Rower"]' }]);
  });

  it("offers Ponów when the list cannot be read, and shows the list once it can", async () => {
    journal.raw.exec("ALTER TABLE activity_tags RENAME TO activity_tags_away");
    await openForm();
    await waitFor(() => expect(status()).toBe("Nie udało się wczytać własnych tagów."));
    expect(screen.queryByRole("button", { name: "+ Dodaj" })).toBeNull();

    journal.raw.exec("ALTER TABLE activity_tags_away RENAME TO activity_tags");
    fireEvent.click(screen.getByRole("button", { name: "Ponów" }));
    await screen.findByRole("button", { name: "+ Dodaj" });
    expect(status()).toBe("");
    expect(screen.queryByRole("button", { name: "Ponów" })).toBeNull();
  });

  it("reports a failed add and leaves the field open with its text", async () => {
    await openTags();
    fireEvent.click(screen.getByRole("button", { name: "+ Dodaj" }));
    journal.raw.exec("DROP TABLE activity_tags");
    await typeAndEnter("Basen");
    await waitFor(() => expect(status()).toBe("Nie udało się zapisać zmiany. Spróbuj ponownie."));
    expect(field().value).toBe("Basen");
    expect(saveButton().disabled).toBe(true);
  });
});
