import { describe, expect, it } from "vitest";
import { useLocalJournalForTests } from "../../store/journal";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { readEntry, saveEntry } from "./entries";
import { addActivityTag, isValidTagName, listActivityTags, removeActivityTag, tagKey } from "./tags";

const journal = useTestJournal();

const storedTags = () => journal.raw.prepare("SELECT slot, name_key, name FROM activity_tags ORDER BY rowid").all();

describe("tagKey", () => {
  it.each([
    ["Joga", "joga"],
    ["ŁYŻWY", "łyżwy"],
    ["Z\u0307aba", "żaba"], // decomposed Ż
    ["Lek doraźny", "lek doraźny"],
  ])("%s has the key %s", (name, key) => {
    expect(tagKey(name)).toBe(key);
  });
});

describe("isValidTagName", () => {
  it.each([
    ["Joga", true],
    ["Łyżwy i sanki", true],
    ["a".repeat(20), true],
    ["a".repeat(21), false],
    ["", false],
    ["😀".repeat(10), true], // twenty UTF-16 units
    ["😀".repeat(10) + "a", false],
    [" Joga", false],
    ["Joga ", false],
    ["Joga\u00a0", false],
    ["Joga\n", false],
    ["Z\u0307aba", false], // not in NFC
    ["Jo\tga", false],
    ["Jo\u0000ga", false],
    ["Jo\u001fga", false],
    ["Jo\u007fga", false],
    ["Lek doraźny", false],
    ["LEK DORAŹNY", false],
    ["trening", false],
    ["SpAcEr", false],
    ["Treningi", true],
    ["Spacer z psem", true],
  ])("%j → %s", (name, valid) => {
    expect(isValidTagName(name)).toBe(valid);
  });
});

describe("activity tags", () => {
  it("lists tags in the order they were added", async () => {
    for (const name of ["Joga", "Czytanie", "Basen"]) await addActivityTag(name);
    expect(await listActivityTags()).toEqual(["Joga", "Czytanie", "Basen"]);
    expect(storedTags()).toEqual([
      { slot: 1, name_key: "joga", name: "Joga" },
      { slot: 2, name_key: "czytanie", name: "Czytanie" },
      { slot: 3, name_key: "basen", name: "Basen" },
    ]);
  });

  it("stores no sixth tag and reports nothing", async () => {
    for (const name of ["A", "B", "C", "D", "E"]) await addActivityTag(name);
    await expect(addActivityTag("F")).resolves.toBeUndefined();
    expect(await listActivityTags()).toEqual(["A", "B", "C", "D", "E"]);
  });

  it("gives a freed slot to the next tag, which is listed last", async () => {
    for (const name of ["A", "B", "C", "D", "E"]) await addActivityTag(name);
    await removeActivityTag("D");
    await removeActivityTag("b"); // by key, whatever the case
    await addActivityTag("F");

    expect(await listActivityTags()).toEqual(["A", "C", "E", "F"]);
    expect(storedTags()).toContainEqual({ slot: 2, name_key: "f", name: "F" });
  });

  it.each([
    ["another letter case", "ŁYŻWY"],
    ["lower case", "łyżwy"],
    ["decomposed letters", "Ły\u007a\u0307wy"],
  ])("ignores a name that differs only by %s", async (_what, name) => {
    await addActivityTag("Łyżwy");
    await addActivityTag(name);
    expect(await listActivityTags()).toEqual(["Łyżwy"]);
  });

  it.each(["Lek doraźny", "TRENING", "Spacer", " Joga", "a".repeat(21)])(
    "passes the table's refusal of %j on",
    async (name) => {
      await expect(addActivityTag(name)).rejects.toThrow(/CHECK constraint failed/);
      expect(await listActivityTags()).toEqual([]);
    },
  );

  it("removing a tag leaves the entries that name it unchanged", async () => {
    await addActivityTag("Joga");
    const entry = await saveEntry("2025-03-04", {
      mood: 4,
      anxiety: 1,
      sleepHours: 8,
      rescueMed: false,
      workout: false,
      walk: true,
      customTags: ["Joga"],
      note: "",
    });

    await removeActivityTag("JOGA");

    expect(await listActivityTags()).toEqual([]);
    expect(await readEntry("2025-03-04")).toEqual(entry);
  });

  it("removes a name without a tag silently", async () => {
    await addActivityTag("Joga");
    await expect(removeActivityTag("Basen")).resolves.toBeUndefined();
    expect(await listActivityTags()).toEqual(["Joga"]);
  });

  it.each([
    ["listActivityTags", () => listActivityTags()],
    ["addActivityTag", () => addActivityTag("Joga")],
    ["removeActivityTag", () => removeActivityTag("Joga")],
  ])("%s fails before an owner is fixed", async (_name, operation) => {
    useLocalJournalForTests(async () => journal);
    await expect(operation()).rejects.toThrow("Wybierz dziennik.");
  });
});
