// A journal file that the program cannot use: the real window says what happened and names the
// file, failed actions say so beside them, and the file stays byte for byte as it was.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { passGate, sleep, until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

const shownPath = "~/com.stillwren.client/stillwren.db";
const shots = process.env.STILLWREN_SCREENSHOTS;

const sqlite = (file, sql) => execFileSync("sqlite3", [file, sql], { encoding: "utf8" });

let template;
before(async () => {
  template = mkdtempSync(join(tmpdir(), "stillwren-e2e-template-"));
  await writeJournal(template);
});
after(() => template && rmSync(template, { recursive: true, force: true }));

/** A copy of one journal written by the program itself, with a few pages of thoughts in it. */
async function realJournal(home) {
  mkdirSync(join(home, "com.stillwren.client"));
  copyFileSync(join(template, "com.stillwren.client", "stillwren.db"), join(home, "com.stillwren.client", "stillwren.db"));
}

async function writeJournal(home) {
  const host = await startHost({ configHome: home });
  try {
    const loaded = await host.invoke("sql.load", { db: "sqlite:stillwren.db" });
    assert.equal(loaded.ok, true, loaded.error);
    for (let i = 0; i < 60; ++i) {
      await host.invoke("sql.execute", {
        db: "sqlite:stillwren.db",
        query: "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at) VALUES ($1, $2, 'x', 'x', 'x')",
        values: [`id-${i}`, "myśl ".repeat(200)],
      });
    }
  } finally {
    await host.stop();
  }
}

// Root ignores file modes; the immutable flag stops root too.
function lockDown(path) {
  if (process.getuid() !== 0) return execFileSync("chmod", ["a-w", path]);
  execFileSync("chattr", ["+i", path]);
}
function release(path) {
  if (process.getuid() !== 0) return execFileSync("chmod", ["u+w", path]);
  execFileSync("chattr", ["-i", path]);
}

// A file's bytes, or a folder's entries.
function snapshot(path) {
  return statSync(path).isDirectory() ? readdirSync(path) : readFileSync(path);
}

const cases = [
  {
    name: "a folder that cannot be created",
    async prepare(home) {
      writeFileSync(join(home, "com.stillwren.client"), "in the way");
      return join(home, "com.stillwren.client");
    },
    says: `Nie można zapisywać w pliku dziennika ${shownPath}.`,
  },
  {
    // The host opens the journal at start; the page's own load must still get the error.
    name: "a folder that takes no new files",
    async prepare(home) {
      const folder = join(home, "com.stillwren.client");
      mkdirSync(folder);
      lockDown(folder);
      return folder;
    },
    locked: true,
    says: `Nie można zapisywać w pliku dziennika ${shownPath}.`,
  },
  {
    name: "a read-only journal file",
    async prepare(home, file) {
      await realJournal(home);
      lockDown(file);
      return file;
    },
    locked: true,
    says: `Nie można zapisywać w pliku dziennika ${shownPath}.`,
    tryParking: true,
    shot: "journal-unwritable",
  },
  {
    name: "a journal with a damaged page",
    async prepare(home, file) {
      await realJournal(home);
      const bytes = readFileSync(file);
      bytes.fill(0xff, 4096 * 3, 4096 * 3 + 64);
      writeFileSync(file, bytes);
      return file;
    },
    says: `Plik dziennika ${shownPath} jest uszkodzony.`,
    shot: "journal-damaged",
  },
  {
    name: "a journal cut short",
    async prepare(home, file) {
      await realJournal(home);
      writeFileSync(file, readFileSync(file).subarray(0, 4096 * 5));
      return file;
    },
    says: `Plik dziennika ${shownPath} jest uszkodzony.`,
  },
  {
    name: "a file that is not a journal",
    async prepare(home, file) {
      mkdirSync(join(home, "com.stillwren.client"));
      writeFileSync(file, "Lista zakupów: chleb, mleko\n".repeat(200));
      return file;
    },
    says: `Plik ${shownPath} nie jest dziennikiem stillwren albo jest niepełny.`,
  },
  {
    name: "another program's database",
    async prepare(home, file) {
      mkdirSync(join(home, "com.stillwren.client"));
      sqlite(file, "CREATE TABLE notes (x); INSERT INTO notes VALUES ('moje');");
      return file;
    },
    says: `Plik ${shownPath} nie jest dziennikiem stillwren albo jest niepełny.`,
  },
  {
    name: "a journal from a newer version",
    async prepare(home, file) {
      await realJournal(home);
      sqlite(file, "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) VALUES (7, 'later', 1, x'00', -1)");
      return file;
    },
    says: `Plik dziennika ${shownPath} pochodzi z nowszej wersji stillwren.`,
    shot: "journal-newer",
  },
];

for (const c of cases) {
  test(`${c.name}: the window says so, names the file and leaves it untouched`, async () => {
    const home = mkdtempSync(join(tmpdir(), "stillwren-e2e-file-"));
    const file = join(home, "com.stillwren.client", "stillwren.db");
    let host;
    let locked;
    try {
      const watched = await c.prepare(home, file);
      if (c.locked) locked = watched;
      const before = snapshot(watched);
      host = await startHost({ configHome: home });
      await passGate(host);
      await host.script(`location.hash = "#mysli"`);
      const notice = await until(
        () => host.script(`return document.querySelector(".storage-notice--problem")?.textContent`),
        "the journal notice",
      );
      assert.ok(notice.startsWith(c.says), notice);
      assert.equal(await host.script(`return document.querySelector(".storage-notice--problem").closest("[role=alert]") !== null`), true);
      assert.doesNotMatch(notice, /tryb prywatny/);

      if (c.tryParking) {
        // What the person wrote stays, with a line that says it was not kept.
        await host.fill(".park-text", "Nie chcę tego zgubić");
        await host.click(".park-submit");
        await until(
          async () => (await host.script(`return document.querySelector(".park-status")?.textContent`)) === "Nie udało się odłożyć myśli. Spróbuj jeszcze raz.",
          "the parking error",
        );
        assert.equal(await host.script(`return document.querySelector(".park-text").value`), "Nie chcę tego zgubić");
      }
      if (shots && c.shot) {
        await sleep(500);
        const png = await host.call("GET", `${host.session}/screenshot`);
        writeFileSync(join(shots, `${c.shot}.png`), Buffer.from(png, "base64"));
      }
      await host.stop();
      host = undefined;
      assert.deepEqual(snapshot(watched), before, "the file is byte for byte as it was");
    } finally {
      await host?.stop();
      if (locked) release(locked);
      rmSync(home, { recursive: true, force: true });
    }
  });
}
