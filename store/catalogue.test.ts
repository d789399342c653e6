import { readdirSync, readFileSync } from "node:fs";
import { afterAll, describe, expect, it } from "vitest";
import { catalogue, type CatalogueKey, importStaging } from "./catalogue";
import { openSqliteJournal, sqliteText } from "./testing/sqliteJournal";

// Key, kind and number of parameters of every statement the page may run.
const statements: [CatalogueKey, "select" | "execute", number][] = [
  ["entry", "select", 1],
  ["entriesRange", "select", 2],
  ["entriesAll", "select", 0],
  ["insertEntry", "execute", 11],
  ["updateEntry", "execute", 10],
  ["importEntries", "execute", 2],
  ["activityTags", "select", 0],
  ["addActivityTag", "execute", 2],
  ["removeActivityTag", "execute", 1],
  ["parkThought", "execute", 4],
  ["reviewThoughts", "select", 1],
  ["reviewThought", "execute", 3],
  ["addTherapyThought", "execute", 3],
  ["therapyThoughts", "select", 0],
  ["thoughtStats", "select", 1],
  ["lockMessage", "execute", 5],
  ["messages", "select", 0],
  ["postponeMessage", "execute", 3],
  ["markMessageSent", "execute", 2],
  ["deleteMessage", "execute", 2],
  ["dueMessages", "select", 1],
  ["markNotified", "execute", 1],
  ["messageStats", "select", 2],
  ["dashboardCounts", "select", 1],
  ["setting", "select", 1],
  ["setSetting", "execute", 2],
  ["syncDirtyEntries", "select", 1],
  ["syncDirtyThoughts", "select", 1],
  ["syncDirtyMessages", "select", 1],
  ["syncLocalEntries", "select", 2],
  ["syncLocalThoughts", "select", 1],
  ["syncLocalMessages", "select", 1],
  ["syncPutEntries", "execute", 1],
  ["syncPutThoughts", "execute", 1],
  ["syncPutMessages", "execute", 1],
  ["syncCleanEntries", "execute", 1],
  ["syncCleanThoughts", "execute", 1],
  ["syncCleanMessages", "execute", 1],
  ["syncSetRevisions", "execute", 1],
  ["syncAdoptRevisions", "execute", 1],
  ["syncDropStaleEntry", "execute", 1],
  ["syncRenameEntry", "execute", 2],
  ["syncForgetRow", "execute", 2],
  ["syncKeepOthers", "execute", 1],
  ["syncState", "select", 0],
  ["syncSetState", "execute", 1],
  ["syncTags", "select", 0],
  ["syncRemoveTags", "execute", 1],
  ["syncPendingRows", "select", 0],
  ["syncCounts", "select", 0],
  ["syncLiveEntries", "select", 0],
  ["syncLiveThoughts", "select", 0],
  ["syncLiveMessages", "select", 0],
  ["syncMoveEntries", "execute", 1],
  ["syncMoveThoughts", "execute", 1],
  ["syncMoveMessages", "execute", 1],
  ["syncOtherEntry", "select", 1],
  ["syncKeepOtherEntry", "execute", 3],
  ["syncDismissOtherEntry", "execute", 1],
];

describe("catalogue", () => {
  const journal = openSqliteJournal();
  afterAll(() => journal.close());

  it("has exactly the 59 statements", () => {
    expect(statements).toHaveLength(59);
    expect(Object.keys(catalogue).sort()).toEqual(statements.map(([key]) => key).sort());
  });

  it.each(statements)("%s prepares on the migrated schema as a %s with %i parameters", (key, kind, count) => {
    const sql = catalogue[key];
    const statement = journal.raw.prepare(sqliteText(sql));
    expect(statement.reader).toBe(kind === "select");
    const numbers = [...sql.matchAll(/\$(\d+)/g)].map((match) => Number(match[1]));
    // Every parameter from $1 up to the count is used, and none beyond it.
    expect(new Set(numbers)).toEqual(new Set(Array.from({ length: count }, (_, i) => i + 1)));
  });

  it("stages an import with statements that prepare once the staging table exists", () => {
    const local = openSqliteJournal();
    try {
      for (const sql of [importStaging.drop, importStaging.create, importStaging.drop, importStaging.create])
        local.raw.exec(sql);
      expect(local.raw.prepare(sqliteText(importStaging.add)).reader).toBe(false);
      expect(local.raw.prepare(sqliteText(importStaging.store)).reader).toBe(false);
      // Only the page's SQLite journals run these; the online journal does not know them.
      for (const sql of Object.values(importStaging)) expect(Object.values(catalogue)).not.toContain(sql);
    } finally {
      local.close();
    }
  });

  it("runs on a journal at the last schema version", () => {
    expect(journal.raw.pragma("user_version", { simple: true })).toBe(6);
  });

  it("yields one row of dashboard counts even on an empty journal", async () => {
    const rows = await journal.select(catalogue.dashboardCounts, ["2025-03-04T10:00:00.000Z"]);
    expect(rows).toEqual([{ notes: 0, ready: 0, next_unlock: null }]);
  });
});

describe("dashboard counts", () => {
  const now = "2025-03-04T10:00:00.000Z";
  const before = "2025-03-04T09:59:59.999Z";
  const later = "2025-03-05T08:00:00.000Z";
  const deleted = "2025-03-03T12:00:00.000Z";
  const sent = "2025-03-04T09:00:00.000Z";

  type Message = { unlock_at: string; sent_at?: string; deleted_at?: string };
  it.each<[string, Message, { ready: number; next_unlock: string | null }]>([
    ["an unlocked message", { unlock_at: before }, { ready: 1, next_unlock: null }],
    ["a message unlocking this very moment", { unlock_at: now }, { ready: 1, next_unlock: null }],
    ["a locked message", { unlock_at: later }, { ready: 0, next_unlock: later }],
    ["a sent unlocked message", { unlock_at: before, sent_at: sent }, { ready: 0, next_unlock: null }],
    ["a sent locked message", { unlock_at: later, sent_at: sent }, { ready: 0, next_unlock: null }],
    ["a deleted unlocked message", { unlock_at: before, deleted_at: deleted }, { ready: 0, next_unlock: null }],
    ["a deleted locked message", { unlock_at: later, deleted_at: deleted }, { ready: 0, next_unlock: null }],
  ])("%s", async (_what, message, counts) => {
    const journal = openSqliteJournal();
    try {
      journal.raw
        .prepare(
          "INSERT INTO messages (id, body, unlock_at, sent_at, created_at, updated_at, deleted_at) VALUES ('m', 'treść', @unlock_at, @sent_at, 't', 't', @deleted_at)",
        )
        .run({ sent_at: null, deleted_at: null, ...message });
      expect(await journal.select(catalogue.dashboardCounts, [now])).toEqual([{ notes: 0, ...counts }]);
    } finally {
      journal.close();
    }
  });

  it("counts live thoughts of every status, and the earliest locked message", async () => {
    const journal = openSqliteJournal();
    try {
      const thought = journal.raw.prepare(
        "INSERT INTO thoughts (id, body, visible_from, status, created_at, updated_at, deleted_at) VALUES (?, 'myśl', 'v', ?, 't', 't', ?)",
      );
      thought.run("a", "parked", null);
      thought.run("b", "therapy", null);
      thought.run("c", "let_go", null);
      thought.run("d", "parked", deleted);
      const message = journal.raw.prepare(
        "INSERT INTO messages (id, body, unlock_at, created_at, updated_at) VALUES (?, 'treść', ?, 't', 't')",
      );
      message.run("m1", "2025-03-06T08:00:00.000Z");
      message.run("m2", later);
      message.run("m3", before);
      expect(await journal.select(catalogue.dashboardCounts, [now])).toEqual([
        { notes: 3, ready: 1, next_unlock: later },
      ]);
    } finally {
      journal.close();
    }
  });
});

describe("modules reach the journal only through the catalogue", () => {
  const root = new URL("../", import.meta.url);
  const moduleFiles = [
    ...["checkin", "thoughts", "messages"].flatMap((folder) =>
      readdirSync(new URL(`${folder}/`, root), { recursive: true, encoding: "utf8" })
        .filter((name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name))
        .map((name) => `${folder}/${name}`),
    ),
    "store/settings.ts",
  ];

  it("finds the module sources", () => {
    expect(moduleFiles).toEqual(
      expect.arrayContaining([
        "checkin/entries/entries.ts",
        "checkin/entries/tags.ts",
        "thoughts/thoughts.ts",
        "messages/messages.ts",
        "store/settings.ts",
      ]),
    );
  });

  it.each(moduleFiles)("%s holds no SQL of its own", (file) => {
    const source = readFileSync(new URL(file, root), "utf8");
    expect(source).not.toMatch(/\b(SELECT\s|INSERT\s+INTO|UPDATE\s+\w+\s+SET|DELETE\s+FROM|PRAGMA\s)/);
    // Whatever reaches select or execute is a catalogue entry.
    for (const call of source.matchAll(/\.(?:select|execute)(?:<[^>]*>)?\(\s*([^,)\s][^,)]*)/g)) {
      expect(call[1]).toMatch(/^(?:catalogue|importStaging)\.\w+$/);
    }
  });
});
