import { describe, expect, it, vi } from "vitest";
import { expectedCsv, exportFixture, seedExportFixture } from "../../tests/e2e/fixtures/seedExport.mjs";
import { catalogue, importStaging } from "../../store/catalogue";
import { recordingJournal, type StatementCall } from "../../store/testing/recordingJournal";
import {
  installTestJournal,
  openSqliteJournal,
  type SqliteJournal,
  useTestJournal,
} from "../../store/testing/sqliteJournal";
import { dayEntry, plainEntryInput } from "../entries/testing/entryInput";
import { entriesToCsv } from "./csv";
import {
  CsvProblem,
  EMPTY_FILE,
  type ImportedEntry,
  NOT_UTF8,
  decodeCsv,
  importEntries,
  importedMessage,
  summaryText,
  MAX_FILE_BYTES,
  MAX_LINE_CHARS,
  PIECE_BYTES,
  TOO_LARGE,
  importPieces,
  parseEntriesCsv,
  planImport,
  prepareImport,
  readEntriesFile,
} from "./csvImport";
import { type DayEntry, readAllEntries, saveEntry, addActivityTag, listActivityTags } from "../entries";

const BOM = "\uFEFF";
const HEADER = "data;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi";
const GOOD = "2025-03-04;3;3;7;nie;nie;nie;;";
const file = (...lines: string[]) => BOM + [HEADER, ...lines].map((line) => `${line}\r\n`).join("");

/** The message a file is refused with, or null when it is read. */
function refusal(text: string): string | null {
  try {
    parseEntriesCsv(text);
    return null;
  } catch (error) {
    expect(error).toBeInstanceOf(CsvProblem);
    return (error as Error).message;
  }
}

const journal = useTestJournal();

const seedFixture = (db: SqliteJournal) =>
  seedExportFixture({ saveEntry, execute: (sql, params) => db.execute(sql, params) });

const exportNow = async () => Buffer.from(new TextEncoder().encode(entriesToCsv(await readAllEntries())));

/** Tables of the connection's temporary schema: an import leaves none. */
const stagingTables = () => journal.raw.prepare("SELECT name FROM temp.sqlite_master WHERE type = 'table'").all();

// 2,500 days from 2000-01-01 with 1,900-character notes (Polish letters, quotes, line breaks):
// near seven years of the longest notes the form takes, over 4 MiB as one value.
const lastDay = "2006-11-04";
function bigPlan() {
  const note = 'Zażółć gęślą jaźń; "cytat"\r\n'.repeat(60).slice(0, 1900);
  const add: ImportedEntry[] = Array.from({ length: 2500 }, (_, i) => ({
    ...plainEntryInput,
    day: new Date(Date.UTC(2000, 0, 1 + i)).toISOString().slice(0, 10),
    note: `${i} ${note}`.slice(0, 1900),
    customTags: ["joga"],
  }));
  expect(add.at(-1)!.day).toBe(lastDay);
  return { add, skipped: 0, same: 0 };
}

/** The bytes a piece takes as a JSON text in a message. */
const messageBytes = (text: string) => new TextEncoder().encode(JSON.stringify(text)).length;

/** The day rows as stored, without what differs between two journals by nature (ids, moments). */
const storedRows = (db: SqliteJournal) => db.raw.prepare("SELECT * FROM day_entries ORDER BY day, deleted_at").all();

describe("parseEntriesCsv refuses a file that is not this program's export, naming the first bad line", () => {
  it.each([
    ["an empty file", "", EMPTY_FILE],
    ["a byte order mark alone", BOM, EMPTY_FILE],
    ["another program's header", BOM + "date;mood\r\n", "Wiersz 1: to nie jest nagłówek pliku eksportu stillwren."],
    [
      "a header without its last column",
      BOM + HEADER.replace(";własne tagi", "") + "\r\n",
      "Wiersz 1: to nie jest nagłówek pliku eksportu stillwren.",
    ],
    [
      "a header in quotes",
      BOM + HEADER.replace("data", '"data"') + "\r\n",
      "Wiersz 1: to nie jest nagłówek pliku eksportu stillwren.",
    ],
    [
      "a header with commas",
      BOM + HEADER.replaceAll(";", ",") + "\r\n",
      "Wiersz 1: to nie jest nagłówek pliku eksportu stillwren.",
    ],
    [
      "a line with too few fields",
      file(GOOD, "2025-03-05;3;3;7;nie;nie;nie;"),
      "Wiersz 3: oczekiwano 9 pól rozdzielonych „;”, a jest 8.",
    ],
    [
      "a line with too many fields",
      file("2025-03-05;3;3;7;nie;nie;nie;a;b;c"),
      "Wiersz 2: oczekiwano 9 pól rozdzielonych „;”, a jest 10.",
    ],
    [
      "a line with commas for separators",
      file("2025-03-05,3,3,7,nie,nie,nie,,"),
      "Wiersz 2: oczekiwano 9 pól rozdzielonych „;”, a jest 1.",
    ],
    ["an empty line between entries", file(GOOD, "", "2025-03-05;3;3;7;nie;nie;nie;;"), "Wiersz 3: pusty wiersz."],
    [
      "a day in another form",
      file("04.03.2025;3;3;7;nie;nie;nie;;"),
      "Wiersz 2: „04.03.2025” nie jest datą w postaci RRRR-MM-DD.",
    ],
    [
      "a day that does not exist",
      file(GOOD, "2025-02-29;3;3;7;nie;nie;nie;;"),
      "Wiersz 3: „2025-02-29” nie jest datą w postaci RRRR-MM-DD.",
    ],
    [
      "a month 13",
      file("2025-13-01;3;3;7;nie;nie;nie;;"),
      "Wiersz 2: „2025-13-01” nie jest datą w postaci RRRR-MM-DD.",
    ],
    [
      "a day twice",
      file(GOOD, "2025-03-05;3;3;7;nie;nie;nie;;", GOOD),
      "Wiersz 4: dzień 2025-03-04 jest w pliku drugi raz.",
    ],
    ["a mood of 0", file("2025-03-04;0;3;7;nie;nie;nie;;"), "Wiersz 2: nastrój musi być liczbą od 1 do 5, a jest „0”."],
    [
      "a mood on the old ten-level scale",
      file("2025-03-04;8;3;7;nie;nie;nie;;"),
      "Wiersz 2: nastrój musi być liczbą od 1 do 5, a jest „8”.",
    ],
    [
      "a mood as a fraction",
      file("2025-03-04;3,5;3;7;nie;nie;nie;;"),
      "Wiersz 2: nastrój musi być liczbą od 1 do 5, a jest „3,5”.",
    ],
    ["no mood", file("2025-03-04;;3;7;nie;nie;nie;;"), "Wiersz 2: nastrój musi być liczbą od 1 do 5, a jest „”."],
    ["an anxiety of 6", file("2025-03-04;3;6;7;nie;nie;nie;;"), "Wiersz 2: lęk musi być liczbą od 1 do 5, a jest „6”."],
    [
      "sleep over 24 hours",
      file("2025-03-04;3;3;25;nie;nie;nie;;"),
      "Wiersz 2: sen musi być pusty albo liczbą godzin od 0 do 24, a jest „25”.",
    ],
    [
      "negative sleep",
      file("2025-03-04;3;3;-1;nie;nie;nie;;"),
      "Wiersz 2: sen musi być pusty albo liczbą godzin od 0 do 24, a jest „-1”.",
    ],
    [
      "sleep in words",
      file("2025-03-04;3;3;siedem;nie;nie;nie;;"),
      "Wiersz 2: sen musi być pusty albo liczbą godzin od 0 do 24, a jest „siedem”.",
    ],
    [
      "sleep with two commas",
      file("2025-03-04;3;3;7,5,1;nie;nie;nie;;"),
      "Wiersz 2: sen musi być pusty albo liczbą godzin od 0 do 24, a jest „7,5,1”.",
    ],
    [
      "yes in English",
      file("2025-03-04;3;3;7;yes;nie;nie;;"),
      "Wiersz 2: pole „lek doraźny” musi mieć wartość „tak” albo „nie”, a ma „yes”.",
    ],
    [
      "a capitalised Tak",
      file("2025-03-04;3;3;7;nie;Tak;nie;;"),
      "Wiersz 2: pole „trening” musi mieć wartość „tak” albo „nie”, a ma „Tak”.",
    ],
    [
      "an empty walk",
      file("2025-03-04;3;3;7;nie;nie;;;"),
      "Wiersz 2: pole „spacer” musi mieć wartość „tak” albo „nie”, a ma „”.",
    ],
    [
      "an empty tag between commas",
      file("2025-03-04;3;3;7;nie;nie;nie;;joga, , basen"),
      "Wiersz 2: „” nie jest poprawną nazwą własnego tagu.",
    ],
    [
      "a fixed activity as a tag",
      file("2025-03-04;3;3;7;nie;nie;nie;;joga, Spacer"),
      "Wiersz 2: „Spacer” nie jest poprawną nazwą własnego tagu.",
    ],
    [
      "a tag too long",
      file("2025-03-04;3;3;7;nie;nie;nie;;" + "x".repeat(21)),
      `Wiersz 2: „${"x".repeat(21)}” nie jest poprawną nazwą własnego tagu.`,
    ],
    [
      "a quote that never closes",
      file(GOOD, '2025-03-05;3;3;7;nie;nie;nie;"otwarty;'),
      "Wiersz 3: cudzysłów otwierający pole nie ma pary do końca pliku.",
    ],
    [
      "text after a closing quote",
      file('2025-03-04;3;3;7;nie;nie;nie;"a"b;'),
      "Wiersz 2: po cudzysłowie zamykającym pole jest tekst przed „;” lub końcem wiersza.",
    ],
    [
      "a quote inside a plain field",
      file('2025-03-04;3;3;7;nie;nie;nie;po"wiedz;'),
      "Wiersz 2: cudzysłów w środku pola, które nie jest ujęte w cudzysłów.",
    ],
    [
      "a carriage return outside quotes",
      BOM + HEADER + "\r\n" + GOOD + "\r2025-03-05;3;3;7;nie;nie;nie;;\r\n",
      "Wiersz 2: znak CR bez LF poza cudzysłowem.",
    ],
    [
      "a line over the length limit",
      file(GOOD, `2025-03-05;3;3;;nie;nie;nie;${"a".repeat(19_980)};`),
      "Wiersz 3: wiersz ma 20001 znaków, a może mieć najwyżej 20 000.",
    ],
  ])("%s", (_, text, message) => {
    expect(refusal(text)).toBe(message);
  });

  it("counts the lines that a quoted note spans, so a later fault is found on its own line", () => {
    const text = file('2025-03-03;3;3;7;nie;nie;nie;"jeden\r\ndwa\ntrzy";', "2025-03-04;9;3;7;nie;nie;nie;;");
    expect(refusal(text)).toBe("Wiersz 5: nastrój musi być liczbą od 1 do 5, a jest „9”.");
    // A lone CR inside quotes is part of the note, not a line.
    expect(refusal(file('2025-03-03;3;3;7;nie;nie;nie;"a\rb";', "x"))).toMatch(/^Wiersz 3: /);
  });

  it("reads a line of exactly the length limit, its quotes counted once", () => {
    const note = '"'.repeat(20_000 - 21);
    const line = `2025-03-05;3;3;;nie;nie;nie;"${note.replaceAll('"', '""')}";`;
    expect(parseEntriesCsv(file(line))[0].note).toBe(note);
    expect(MAX_LINE_CHARS).toBe(20_000);
  });

  it("counts lines the same with LF alone", () => {
    const text = [HEADER, GOOD, '2025-03-05;3;3;7;nie;nie;nie;"a\nb";', "2025-03-06;3;3;7;nie;ni;nie;;", ""].join("\n");
    expect(refusal(text)).toBe("Wiersz 5: pole „trening” musi mieć wartość „tak” albo „nie”, a ma „ni”.");
  });

  it("refuses bytes that are not UTF-8 instead of reading wrong letters", () => {
    // "lęk" as Windows-1250 writes it.
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, 0x6c, 0xea, 0x6b]);
    expect(() => decodeCsv(bytes)).toThrow(NOT_UTF8);
    expect(decodeCsv(new TextEncoder().encode(file(GOOD)))).toBe(file(GOOD));
  });
});

describe("parseEntriesCsv reads the export back", () => {
  it("reads the fixture's every field: quotes, separators and line breaks in notes, decimal commas, tags", () => {
    const entries = parseEntriesCsv(decodeCsv(expectedCsv));
    const expected = exportFixture.entries.map(({ day, input }) => ({ day, ...input }));
    // The export joins tags with ", ", so a tag name holding ", " comes back as two.
    expected[7] = { ...expected[7], customTags: ["kino", "potem spacer"] };
    expect(entries).toEqual(expected);
  });

  it.each([
    ["with CR LF", expectedCsv.toString("utf8")],
    // Only the line ends: the CR LF inside a note stays.
    ["with LF alone", expectedCsv.toString("utf8").replace(/\r\n(?=\d{4}-|$)/g, "\n")],
    ["without the byte order mark", expectedCsv.toString("utf8").slice(1)],
    ["without the last line end", expectedCsv.toString("utf8").slice(0, -2)],
    ["with empty lines after the last entry", expectedCsv.toString("utf8") + "\r\n\n"],
  ])("reads the same entries %s", (_, text) => {
    expect(parseEntriesCsv(text)).toEqual(parseEntriesCsv(expectedCsv.toString("utf8")));
  });

  it("keeps CR LF and a lone CR inside a quoted note as they were", () => {
    const [entry] = parseEntriesCsv(file('2025-03-04;3;3;7;nie;nie;nie;"a\r\nb\rc";'));
    expect(entry.note).toBe("a\r\nb\rc");
  });

  it("reads a header-only file as no entries", () => {
    expect(parseEntriesCsv(entriesToCsv([]))).toEqual([]);
  });

  // What the export neutralises for spreadsheets must come back exactly as it was stored.
  it.each([
    ["=1+1"],
    ['=HYPERLINK("http://x";"y")'],
    ["+48 600 100 200"],
    ["-2 godziny snu"],
    ["@SUM(A1)"],
    ["'cytat"],
    ["'=1+1"],
    ["''-x;y"],
    ["1+1=2"],
  ])("takes the export's apostrophe off %j and only that", (note) => {
    const tags = note.length <= 20 && !note.includes(", ") ? [note] : [];
    const written = entriesToCsv([dayEntry("2025-03-04", { note, customTags: tags })]);
    const [entry] = parseEntriesCsv(written);
    expect(entry.note).toBe(note);
    expect(entry.customTags).toEqual(tags);
  });

  it("leaves an apostrophe that a plain (unquoted) field begins with", () => {
    const [entry] = parseEntriesCsv(file("2025-03-04;3;3;7;nie;nie;nie;'=stary zapis;"));
    expect(entry.note).toBe("'=stary zapis");
  });

  it.each([
    ["7", 7],
    ["6,5", 6.5],
    ["7,25", 7.25],
    ["0", 0],
    ["24", 24],
    ["0,1", 0.1],
    ["7.5", 7.5],
    ["", null],
  ])("reads sleep %j as %j", (text, hours) => {
    const [entry] = parseEntriesCsv(file(`2025-03-04;3;3;${text};nie;nie;nie;;`));
    expect(entry.sleepHours).toBe(hours);
  });

  it("reads each fixed activity from its own column", () => {
    const [a, b, c] = parseEntriesCsv(
      file("2025-03-04;3;3;;tak;nie;nie;;", "2025-03-05;3;3;;nie;tak;nie;;", "2025-03-06;3;3;;nie;nie;tak;;"),
    );
    expect([a.rescueMed, a.workout, a.walk]).toEqual([true, false, false]);
    expect([b.rescueMed, b.workout, b.walk]).toEqual([false, true, false]);
    expect([c.rescueMed, c.workout, c.walk]).toEqual([false, false, true]);
  });
});

describe("import into the journal", () => {
  it("export, import into an empty journal, export again: the same bytes", async () => {
    const source = openSqliteJournal();
    installTestJournal(source);
    await seedFixture(source);
    const exported = await exportNow();
    expect(exported.equals(expectedCsv)).toBe(true);
    source.close();

    installTestJournal(journal);
    const plan = await prepareImport(decodeCsv(exported));
    expect({ add: plan.add.length, skipped: plan.skipped, same: plan.same }).toEqual({ add: 8, skipped: 0, same: 0 });
    expect(await importEntries(plan)).toBe(8);
    expect((await exportNow()).equals(expectedCsv)).toBe(true);
  });

  it("stores each entry as saving it would: fresh ids, the import's moment, dirty, tags as compact JSON", async () => {
    const before = new Date().toISOString();
    await importEntries(await prepareImport(file("2025-03-04;4;1;6,5;tak;nie;tak;Dzień;zażółć, joga")));
    const [row] = journal.raw.prepare("SELECT * FROM day_entries").all();
    expect(row).toMatchObject({
      day: "2025-03-04",
      mood: 4,
      anxiety: 1,
      sleep_hours: 6.5,
      rescue_med: 1,
      workout: 0,
      walk: 1,
      note: "Dzień",
      custom_tags: '["zażółć","joga"]',
      dirty: 1,
      deleted_at: null,
    });
    expect(row.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(row.created_at).toBe(row.updated_at);
    const at = row.created_at as string;
    expect(at >= before && at <= new Date().toISOString()).toBe(true);
  });

  it("over an existing journal: adds the days without an entry, keeps the others and counts them", async () => {
    await saveEntry("2025-03-01", { ...plainEntryInput, mood: 1, note: "moje" }); // differs from the file
    await saveEntry("2025-03-02", {
      ...plainEntryInput,
      mood: 3,
      anxiety: 3,
      sleepHours: 6.5,
      workout: true,
      walk: true,
      customTags: ["joga"],
      note: "Spacer z psem, potem herbata",
    }); // the file's line
    await saveEntry("2025-03-20", { ...plainEntryInput, note: "poza plikiem" });
    // A deleted entry does not hold its day.
    await journal.execute(
      "INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at, deleted_at) VALUES ('d', '2025-03-03', 3, 3, 'usunięty', 'x', 'x', 'x')",
    );
    const before = storedRows(journal);

    const plan = await prepareImport(expectedCsv.toString("utf8"));
    expect(plan.add.map((entry) => entry.day)).toEqual([
      "2025-03-03",
      "2025-03-04",
      "2025-03-05",
      "2025-03-06",
      "2025-03-07",
      "2025-03-08",
    ]);
    expect(plan.skipped).toBe(1);
    expect(plan.same).toBe(1);
    expect(await importEntries(plan)).toBe(6);

    const after = storedRows(journal);
    // Every row that was there is there unchanged.
    for (const row of before) expect(after).toContainEqual(row);
    expect(after).toHaveLength(before.length + 6);
    const live = await readAllEntries();
    expect(live.find((e) => e.day === "2025-03-01")!.note).toBe("moje");
    expect(live.map((e) => e.day)).toEqual([
      "2025-03-01",
      "2025-03-02",
      "2025-03-03",
      "2025-03-04",
      "2025-03-05",
      "2025-03-06",
      "2025-03-07",
      "2025-03-08",
      "2025-03-20",
    ]);
  });

  it("importing the same file twice adds nothing the second time and counts every day as the same", async () => {
    await importEntries(await prepareImport(expectedCsv.toString("utf8")));
    const plan = await prepareImport(expectedCsv.toString("utf8"));
    expect({ add: plan.add.length, skipped: plan.skipped, same: plan.same }).toEqual({ add: 0, skipped: 0, same: 8 });
    const writes = recordingJournal(journal);
    installTestJournal(writes);
    expect(await importEntries(plan)).toBe(0);
    expect(writes.writes()).toEqual([]);
  });

  it("own tags of the file stay in the entries and are not added to the tag list", async () => {
    await addActivityTag("Joga");
    await importEntries(await prepareImport(file("2025-03-04;3;3;;nie;nie;nie;;joga, basen, rower")));
    expect(await listActivityTags()).toEqual(["Joga"]);
    expect((await readAllEntries())[0].customTags).toEqual(["joga", "basen", "rower"]);
  });

  it("a refused file writes nothing and reads nothing", async () => {
    const recorded = recordingJournal(journal);
    installTestJournal(recorded);
    await expect(prepareImport(file(GOOD, "2025-03-05;3;3;7;nie;nie;nie"))).rejects.toThrow(/^Wiersz 3: /);
    expect(recorded.calls).toEqual([]);
  });

  it.each<[string, (call: StatementCall) => boolean]>([
    ["the staging table cannot be made", (call) => call.sql === importStaging.create],
    ["the first piece fails", (call) => call.sql === importStaging.add],
    [
      "the last piece fails",
      (call) => call.sql === importStaging.add && JSON.parse(call.params[0] as string).at(-1)[9] === lastDay,
    ],
    ["the statement that moves the pieces fails", (call) => call.sql === importStaging.store],
  ])("when %s, nothing is stored and no staging table is left", async (_case, which) => {
    await saveEntry("2030-01-01", plainEntryInput);
    const before = storedRows(journal);
    const recorded = recordingJournal(journal);
    installTestJournal(recorded);
    recorded.failNext(which);
    const plan = bigPlan();
    await expect(importEntries(plan)).rejects.toThrow("disk I/O error");
    expect(storedRows(journal)).toEqual(before);
    expect(stagingTables()).toEqual([]);
    // Only the final statement writes to the journal: no entry went in one at a time or piece by piece.
    expect(
      recorded.calls.filter((call) => call.kind === "execute" && /day_entries/.test(call.sql)).length,
    ).toBeLessThanOrEqual(1);
    // And the next import goes through whole.
    expect(await importEntries(plan)).toBe(plan.add.length);
    expect(storedRows(journal)).toHaveLength(before.length + plan.add.length);
    expect(stagingTables()).toEqual([]);
  });

  it("sends a large import in pieces, each well under a megabyte as it travels, and stores all of it", async () => {
    const recorded = recordingJournal(journal);
    installTestJournal(recorded);
    const plan = bigPlan();
    expect(await importEntries(plan)).toBe(2500);
    const pieces = recorded.calls.filter((call) => call.sql === importStaging.add);
    expect(pieces.length).toBeGreaterThan(8);
    for (const piece of pieces) expect(messageBytes(piece.params[0] as string)).toBeLessThanOrEqual(PIECE_BYTES);
    expect(recorded.writes().filter((sql) => sql !== importStaging.add)).toEqual([
      importStaging.drop,
      importStaging.create,
      importStaging.store,
      importStaging.drop,
    ]);
    const stored = await readAllEntries();
    expect(stored).toHaveLength(2500);
    expect(stored.map((entry) => entry.note)).toEqual(plan.add.map((entry) => entry.note));
    expect(stagingTables()).toEqual([]);
  });

  it("clears a staging table left by an import cut short before it stages its own", async () => {
    journal.raw.exec(importStaging.create);
    journal.raw
      .prepare(
        "INSERT INTO temp.import_staging (mood, anxiety, note, custom_tags, id, day) VALUES (1, 1, 'stary', '[]', 'left-over', '2025-03-01')",
      )
      .run();
    const plan = await prepareImport(expectedCsv.toString("utf8"));
    expect(await importEntries(plan)).toBe(8);
    expect(storedRows(journal).map((row) => row.id)).not.toContain("left-over");
    expect(stagingTables()).toEqual([]);
  });

  it("two imports started together run one after the other, each whole", async () => {
    const first = await prepareImport(
      file("2025-03-04;3;3;;nie;nie;nie;pierwszy;", "2025-03-05;3;3;;nie;nie;nie;pierwszy;"),
    );
    const second = await prepareImport(file("2025-04-04;4;4;;nie;nie;nie;drugi;"));
    expect(await Promise.all([importEntries(first), importEntries(second)])).toEqual([2, 1]);
    expect((await readAllEntries()).map((entry) => `${entry.day} ${entry.note}`)).toEqual([
      "2025-03-04 pierwszy",
      "2025-03-05 pierwszy",
      "2025-04-04 drugi",
    ]);
  });

  it("a staging table that lost rows between the pieces and the final statement moves none of them", async () => {
    const recorded = recordingJournal(journal);
    installTestJournal(recorded);
    // Something else on the connection empties the table just before the final statement.
    recorded.before(importStaging.store, () => journal.raw.exec("DELETE FROM temp.import_staging WHERE n = 1"));
    await expect(importEntries(bigPlan())).rejects.toThrow(/stored 0 of 2500/);
    expect(storedRows(journal)).toEqual([]);
    expect(stagingTables()).toEqual([]);
  });

  it("a journal that takes an import whole gets it in one importEntries statement", async () => {
    const recorded = recordingJournal({ ...journal, importsWhole: true });
    installTestJournal(recorded);
    const plan = await prepareImport(expectedCsv.toString("utf8"));
    expect(await importEntries(plan)).toBe(8);
    expect(recorded.writes()).toEqual([catalogue.importEntries]);
    // It reads its entries at once too.
    expect(recorded.calls.filter((call) => call.kind === "select").map((call) => call.sql)).toEqual([
      catalogue.entriesAll,
    ]);
    expect(storedRows(journal)).toHaveLength(8);
  });

  it("a day that gets an entry between the summary and the import stops the whole import, half-way included", async () => {
    const plan = await prepareImport(expectedCsv.toString("utf8"));
    // Another window saves the fifth of the eight days meanwhile.
    await saveEntry("2025-03-05", plainEntryInput);
    const before = storedRows(journal);
    await expect(importEntries(plan)).rejects.toThrow(/UNIQUE/);
    expect(storedRows(journal)).toEqual(before);
  });

  it("a row the journal refuses in the middle of the file stores none of the rows before it", async () => {
    const entries = parseEntriesCsv(expectedCsv.toString("utf8"));
    const bad: ImportedEntry = { ...entries[4], mood: 9 };
    await expect(
      importEntries({ add: [...entries.slice(0, 4), bad, ...entries.slice(5)], skipped: 0, same: 0 }),
    ).rejects.toThrow(/CHECK/);
    expect(storedRows(journal)).toEqual([]);
  });
});

describe("readEntriesFile", () => {
  it("refuses a file over the limit by its size, without reading it", async () => {
    const arrayBuffer = vi.fn();
    const huge = { size: MAX_FILE_BYTES + 1, arrayBuffer } as unknown as Blob;
    const failure = await readEntriesFile(huge).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CsvProblem);
    expect((failure as CsvProblem).message).toBe(TOO_LARGE);
    expect(TOO_LARGE).toBe("Plik jest za duży (ponad 32 MB).");
    expect(MAX_FILE_BYTES).toBe(32 * 1024 * 1024);
    expect(arrayBuffer).not.toHaveBeenCalled();
  });

  it("reads a file within the limit where there are no workers", async () => {
    expect(typeof Worker).toBe("undefined");
    const entries = await readEntriesFile(new Blob([new Uint8Array(expectedCsv)]));
    expect(entries.map((entry) => entry.day)).toHaveLength(8);
    await expect(readEntriesFile(new Blob([new Uint8Array([0xff, 0xfe])]))).rejects.toThrow(NOT_UTF8);
  });
});

describe("importPieces", () => {
  const row = (note: string) => [3, 3, null, 0, 0, 0, note, "[]", "id", "2025-03-04"];
  const bytes = (text: string) => new TextEncoder().encode(JSON.stringify(text)).length;

  it.each<[string, unknown[][], number, number]>([
    ["nothing", [], 100, 0],
    ["rows that fit one piece", [row("a"), row("b")], 1000, 1],
    ["rows over the limit", Array.from({ length: 10 }, (_, i) => row(`${i}`.repeat(50))), 200, 10],
    [
      "quotes and Polish letters, counted as they travel",
      Array.from({ length: 6 }, () => row('"ż"'.repeat(20))),
      300,
      6,
    ],
    ["one row over the limit alone", [row("a"), row("x".repeat(500)), row("b")], 200, 3],
  ])("%s", (_case, rows, limit, count) => {
    const pieces = importPieces(rows, limit);
    expect(pieces).toHaveLength(count);
    // In order, nothing lost, nothing doubled.
    expect(pieces.flatMap((piece) => JSON.parse(piece))).toEqual(rows);
    for (const piece of pieces) {
      if (JSON.parse(piece).length > 1) expect(bytes(piece)).toBeLessThanOrEqual(limit);
    }
  });

  it("fills a piece up to the limit exactly", () => {
    const rows = [row("a"), row('"b"')];
    const whole = bytes(JSON.stringify(rows));
    expect(importPieces(rows, whole)).toEqual([JSON.stringify(rows)]);
    expect(importPieces(rows, whole - 1)).toHaveLength(2);
  });

  it("fills each piece as far as the limit allows", () => {
    const rows = Array.from({ length: 100 }, (_, i) => row(`${i}`.padStart(3, "0")));
    const pieces = importPieces(rows, 1000);
    for (const [i, piece] of pieces.entries()) {
      if (i + 1 < pieces.length) expect(bytes(piece) + bytes(JSON.stringify(rows[0])) - 1).toBeGreaterThan(1000);
    }
  });
});

describe("planImport", () => {
  const fromFile = (changes: Partial<ImportedEntry> = {}): ImportedEntry => ({
    day: "2025-03-04",
    ...plainEntryInput,
    ...changes,
  });
  const inJournal = (changes: Partial<DayEntry> = {}) => dayEntry("2025-03-04", changes);

  it.each<[string, Partial<ImportedEntry>, Partial<DayEntry>, "same" | "skipped"]>([
    ["all fields equal", {}, {}, "same"],
    ["another mood", { mood: 4 }, {}, "skipped"],
    ["another anxiety", { anxiety: 1 }, {}, "skipped"],
    ["sleep against none", { sleepHours: 7 }, {}, "skipped"],
    ["another activity", { walk: true }, {}, "skipped"],
    ["another note", { note: "a" }, { note: "b" }, "skipped"],
    ["tags in another order", { customTags: ["a", "b"] }, { customTags: ["b", "a"] }, "skipped"],
    // The file cannot tell one tag "a, b" from two tags; the lines are the same.
    ["one tag with a comma against two", { customTags: ["a", "b"] }, { customTags: ["a, b"] }, "same"],
  ])("%s: %s", (_, file, stored, outcome) => {
    const plan = planImport([fromFile(file)], [inJournal(stored)]);
    expect(plan.add).toEqual([]);
    expect(outcome === "same" ? plan.same : plan.skipped).toBe(1);
    expect(plan.same + plan.skipped).toBe(1);
  });
});

describe("summaryText", () => {
  const plan = (add: number, skipped: number, same: number) => ({
    add: Array.from({ length: add }, (_, i) => ({
      day: `2025-03-${String(i + 1).padStart(2, "0")}`,
      ...plainEntryInput,
    })),
    skipped,
    same,
  });
  it.each([
    [8, 0, 0, "Do dodania: 8, pominięte: 0"],
    [6, 1, 1, "Do dodania: 6, pominięte: 1"],
    [1, 0, 3, "Do dodania: 1, pominięte: 0"],
    // Nothing to add: one sentence that says why.
    [0, 0, 1, "Nic do dodania: każdy dzień z pliku ma już taki sam wpis w dzienniku (dni: 1)."],
    [0, 0, 8, "Nic do dodania: każdy dzień z pliku ma już taki sam wpis w dzienniku (dni: 8)."],
    [0, 3, 0, "Nic do dodania: każdy dzień z pliku ma już w dzienniku inny wpis, który zostaje (dni: 3)."],
    [0, 2, 5, "Nic do dodania: każdy dzień z pliku ma już wpis w dzienniku (takie same: 5, inne, które zostają: 2)."],
    [0, 0, 0, "Nic do dodania: w pliku nie ma wpisów."],
  ])("add %i, skipped %i, same %i: %s", (add, skipped, same, text) => {
    expect(summaryText(plan(add, skipped, same))).toBe(text);
  });
});

describe("importedMessage", () => {
  it.each([
    [1, "Zaimportowano 1 wpis."],
    [2, "Zaimportowano 2 wpisy."],
    [4, "Zaimportowano 4 wpisy."],
    [5, "Zaimportowano 5 wpisów."],
    [11, "Zaimportowano 11 wpisów."],
    [12, "Zaimportowano 12 wpisów."],
    [14, "Zaimportowano 14 wpisów."],
    [21, "Zaimportowano 21 wpisów."],
    [22, "Zaimportowano 22 wpisy."],
    [25, "Zaimportowano 25 wpisów."],
    [104, "Zaimportowano 104 wpisy."],
    [112, "Zaimportowano 112 wpisów."],
    [3650, "Zaimportowano 3650 wpisów."],
  ])("%i: %s", (count, text) => {
    expect(importedMessage(count)).toBe(text);
  });
});
