// The draft kept across reloads: one per journal in the tab's session storage, read back only
// for the journal that wrote it, and only when it holds something the stored entry does not.
import { describe, expect, it, vi } from "vitest";
import { createDraftStore, type DraftStorage, type EntryDraft, matchesStored } from "./drafts";
import { emptyValues, type FormValues } from "./EntryForm";

class MemoryStorage implements DraftStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

const stored: FormValues = { ...emptyValues(), mood: 4, anxiety: 1, note: "spacer", customTags: ["joga"] };
const draft = (changes: Partial<EntryDraft> = {}): EntryDraft => ({
  day: "2025-03-04",
  values: { ...stored, note: "spacer i kawa" },
  laterNote: "",
  hasEntry: true,
  seen: "2025-03-04T08:00:00.000Z",
  base: stored,
  ...changes,
});

describe("a draft is no draft when a save would write what is stored", () => {
  it.each<[string, Partial<FormValues>, string, boolean]>([
    ["the same values", {}, "", true],
    ["the note with spaces and line breaks around it", { note: "  spacer \n" }, "", true],
    ["a toggle turned on", { walk: true }, "", false],
    ["another mood", { mood: 3 }, "", false],
    ["another sleep", { sleepHours: 8 }, "", false],
    ["a tag more", { customTags: ["joga", "kino"] }, "", false],
    ["a tag less", { customTags: [] }, "", false],
    ["another note", { note: "spacer!" }, "", false],
    ["a later note", {}, "na jutro", false],
    ["a blank later note", {}, " \n ", true],
  ])("%s", (_, changes, laterNote, same) => {
    expect(matchesStored({ ...stored, ...changes }, laterNote, stored)).toBe(same);
  });
});

describe("the draft in session storage", () => {
  const local = (storage: DraftStorage) => createDraftStore({ owner: null, storage });
  const account = (id: string, storage: DraftStorage) => createDraftStore({ owner: id, storage });

  it("comes back after a reload for the same journal, and only for it", () => {
    const storage = new MemoryStorage();
    local(storage).keep(draft());
    account("konto-1", storage).keep(draft({ values: { ...stored, note: "z konta" } }));

    expect(local(storage).current()).toEqual(draft());
    expect(account("konto-1", storage).current()!.values.note).toBe("z konta");
    // Another account, and the local journal seen by none of them.
    expect(account("konto-2", storage).current()).toBeNull();
    expect(account("null", storage).current()).toBeNull();
  });

  it("drops the draft once saved or abandoned, but not a later form's", () => {
    const storage = new MemoryStorage();
    const store = local(storage);
    const first = draft();
    const second = draft({ values: { ...stored, mood: 2 } });
    store.keep(first);
    store.keep(second);
    store.drop(first);
    expect(local(storage).current()).toEqual(second);
    store.drop(second);
    expect(local(storage).current()).toBeNull();
    expect(storage.items.size).toBe(0);
  });

  it("keeps a change made in place only for the draft still kept", () => {
    const storage = new MemoryStorage();
    const store = local(storage);
    const kept = draft();
    store.keep(kept);
    kept.seen = "2025-03-04T09:00:00.000Z";
    store.rewrite(kept);
    store.rewrite(draft({ seen: "other" }));
    expect(local(storage).current()!.seen).toBe("2025-03-04T09:00:00.000Z");
  });

  it.each<[string, (key: string) => string]>([
    ["bad JSON", () => "{not json"],
    ["no object", () => "42"],
    ["no draft in it", () => JSON.stringify({ owner: null })],
    ["another journal's draft under this key", () => JSON.stringify({ owner: "konto-1", draft: draft() })],
    ["a day that is no day", () => JSON.stringify({ owner: null, draft: draft({ day: "jutro" }) })],
    [
      "a note that is no text",
      () => JSON.stringify({ owner: null, draft: { ...draft(), values: { ...stored, note: 5 } } }),
    ],
    [
      "tags that are no texts",
      () => JSON.stringify({ owner: null, draft: { ...draft(), base: { ...stored, customTags: [1] } } }),
    ],
    ["no base", () => JSON.stringify({ owner: null, draft: { ...draft(), base: undefined } })],
    [
      "a draft equal to the stored entry",
      () => JSON.stringify({ owner: null, draft: draft({ values: { ...stored, note: " spacer " } }) }),
    ],
  ])("ignores %s, and clears it", (_, text) => {
    const storage = new MemoryStorage();
    local(storage).keep(draft());
    const [key] = storage.items.keys();
    storage.items.set(key, text(key));
    expect(local(storage).current()).toBeNull();
    expect(storage.items.has(key)).toBe(false);
  });

  it("keeps the draft in memory when the storage refuses it", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    storage.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    const store = local(storage);
    store.keep(draft());
    expect(store.current()).toEqual(draft());
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it("without a storage, keeps it in memory only", () => {
    const store = createDraftStore();
    store.keep(draft());
    expect(store.current()).toEqual(draft());
  });
});
