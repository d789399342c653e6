// The journal's backup and restore in the real host: the History tab's card, the GTK save and
// open dialogs answered with xdotool, and the journal file on disk.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { readRows } from "../shared/sqlite.mjs";
import { answerOpenDialog, answerSaveDialog, BACKUP_DIALOG } from "./cards.mjs";
import { homeWithDocuments, passGate, until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

const DB = "sqlite:stillwren.db";
const QUESTION = "Zastąpić obecny dziennik kopią?";

let host;
let home;
let folder;
let journal;
let today;

const status = () => host.textOf(".backup-card [role=status]");
const dayHead = () =>
  host.script(`return document.querySelector(".history-day .day-card__head")?.textContent ?? ""`);
const asked = () => host.script(`return document.querySelector(".backup-card")?.textContent.includes(arguments[0])`, [QUESTION]);
const button = (name) => `//div[contains(@class,'backup-card')]//button[normalize-space()='${name}']`;

async function execute(query, values = []) {
  const reply = await host.invoke("sql.execute", { db: DB, query, values });
  assert.ok(reply.ok, reply.error);
}

before(async () => {
  home = homeWithDocuments("stillwren-backup-home-");
  folder = mkdtempSync(join(tmpdir(), "stillwren-backup-"));
  host = await startHost({ configHome: home });
  journal = join(home, "com.stillwren.client", "stillwren.db");
  await passGate(host);
  await host.script(`location.hash = "#dzis"`);
  await until(() => host.script(`return document.querySelectorAll("input[type=radio]").length > 0`), "the Today screen");
  today = await host.today();
  await execute(
    `INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at)
     VALUES ('e2e-dzis', $1, 4, 2, 'z kopii', '2026-01-01T08:00:00.000Z', '2026-01-01T08:00:00.000Z')`,
    [today],
  );
  await host.click("//button[@role='tab' and normalize-space()='Historia']");
  await until(async () => (await dayHead()).includes("nastrój 4/5"), "the history with today's entry");
});
after(async () => {
  await host?.stop();
  for (const dir of [folder, home]) if (dir) rmSync(dir, { recursive: true, force: true });
});

test("backup, then restore: the copy comes back in the window, the previous journal kept beside it", async () => {
  const copy = join(folder, "kopia.db");
  await host.click(button("Zapisz kopię dziennika"));
  await answerSaveDialog(copy, { title: BACKUP_DIALOG });
  await until(async () => (await status()) === "Zapisano kopię dziennika.", "the saved message");
  assert.deepEqual(readRows(copy, "SELECT day, mood, note FROM day_entries"), [{ day: today, mood: 4, note: "z kopii" }]);
  assert.deepEqual(readRows(copy, "PRAGMA integrity_check"), [{ integrity_check: "ok" }]);

  // The journal moves on after the copy, and the history shows it (a new visit reloads it).
  await execute("UPDATE day_entries SET mood = 1, note = 'po kopii'");
  await host.click("//button[@role='tab' and normalize-space()='Wpis']");
  await host.click("//button[@role='tab' and normalize-space()='Historia']");
  await until(async () => (await dayHead()).includes("nastrój 1/5"), "the changed entry in the history");

  await host.click(button("Przywróć z kopii…"));
  await answerOpenDialog(copy);
  await until(asked, "the question");
  await host.click(button("Zastąp"));
  await until(async () => (await status()) === "Przywrócono dziennik z kopii.", "the restored message");

  // The screen reads the restored journal without a restart; the file holds it.
  await until(async () => (await dayHead()).includes("nastrój 4/5"), "the restored entry in the history");
  assert.deepEqual(readRows(journal, "SELECT mood, note FROM day_entries"), [{ mood: 4, note: "z kopii" }]);
  const kept = `${journal}.przed-przywroceniem`;
  assert.ok(existsSync(kept));
  assert.deepEqual(readRows(kept, "SELECT mood, note FROM day_entries"), [{ mood: 1, note: "po kopii" }]);

  // The page goes on writing to the restored journal.
  await execute("UPDATE day_entries SET note = 'dalej'");
  assert.deepEqual(readRows(journal, "SELECT note FROM day_entries"), [{ note: "dalej" }]);
});

test("a file that is no backup is refused and Anuluj changes nothing, byte for byte", async () => {
  const text = join(folder, "wpisy.db");
  writeFileSync(text, "\uFEFFdata;nastrój (1-5)\r\n2026-12-01;4\r\n");
  const before = readFileSync(journal);

  await host.click(button("Przywróć z kopii…"));
  await answerOpenDialog(text);
  await until(
    async () => (await status()) === "Ten plik nie jest kopią dziennika stillwren. Obecny dziennik pozostał bez zmian.",
    "the refusal",
  );
  assert.equal(await asked(), false);
  assert.ok(readFileSync(journal).equals(before));

  await host.click(button("Przywróć z kopii…"));
  await answerOpenDialog(join(folder, "kopia.db"));
  await until(asked, "the question");
  await host.click(button("Anuluj"));
  await until(async () => !(await asked()), "the question to go");
  assert.ok(readFileSync(journal).equals(before));
  // Nothing is waiting to be restored any more.
  const reply = await host.invoke("journal.restore", { db: DB });
  assert.equal(reply.ok, false);
  assert.ok(readFileSync(journal).equals(before));
});

// The program's first four scripts, recorded as the program records them, with a trigger that
// would never end once the fifth were recorded.
function endlessBackup(file) {
  const folder = join(dirname(fileURLToPath(import.meta.url)), "../../../migrations");
  const scripts = readdirSync(folder).filter((name) => name.endsWith(".sql")).sort().slice(0, 4);
  let sql = `CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);`;
  for (const name of scripts) {
    const text = readFileSync(join(folder, name));
    const version = Number(name.slice(0, name.indexOf("_")));
    sql += `${text};\nINSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time)
      VALUES (${version}, 'x', TRUE, X'${createHash("sha384").update(text).digest("hex")}', 0);`;
  }
  sql += `CREATE TRIGGER wieczny AFTER INSERT ON _sqlx_migrations BEGIN
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n; END;`;
  execFileSync("sqlite3", [file], { input: sql });
}

test("a backup made to wreck the journal is refused at once, and saves go on", async () => {
  const hostile = join(folder, "wrogi.db");
  endlessBackup(hostile);
  const offered = readFileSync(hostile);
  const listed = readdirSync(folder).sort();
  const before = readFileSync(journal);

  await host.click(button("Przywróć z kopii…"));
  await answerOpenDialog(hostile);
  await until(
    async () => (await status()) === "Ta kopia nie pasuje do tej wersji programu. Obecny dziennik pozostał bez zmian.",
    "the refusal",
  );
  assert.equal(await asked(), false);
  assert.ok(readFileSync(journal).equals(before));
  assert.equal((await host.invoke("journal.restore", { db: DB })).ok, false);
  // The chosen file is only read: the same bytes, and nothing written beside it.
  assert.ok(readFileSync(hostile).equals(offered));
  assert.deepEqual(readdirSync(folder).sort(), listed);

  await execute("UPDATE day_entries SET note = 'po odmowie'");
  assert.deepEqual(readRows(journal, "SELECT note FROM day_entries"), [{ note: "po odmowie" }]);
});
