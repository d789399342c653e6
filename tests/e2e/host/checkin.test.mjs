// A check-in made in the real window lands in the journal file on disk.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { startHost } from "./webdriver.mjs";

let host;
before(async () => {
  host = await startHost();
});
after(async () => host?.stop());

const find = async (css) => {
  const found = await host.call("POST", `${host.session}/element`, { using: "css selector", value: css });
  return Object.values(found)[0];
};
const click = async (css) => host.call("POST", `${host.session}/element/${await find(css)}/click`, {});
const text = async (css) => host.call("GET", `${host.session}/element/${await find(css)}/text`);
async function until(check, what) {
  for (let i = 0; i < 200; ++i) {
    try {
      if (await check()) return;
    } catch {
      /* not yet */
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

test("a first check-in through the Today screen is written to stillwren.db", async () => {
  // The page opens on the sign-in gate; this journal is the local one.
  await until(async () => (await host.script(`return document.querySelector("button.gate-guest") !== null`)), "the gate");
  await click("button.gate-guest");
  await host.script(`location.hash = "#dzis"`);
  await until(async () => (await text("h1")) === "Dziś", "the Today screen");
  await until(async () => (await host.script(`return document.querySelectorAll('input[type=radio]').length`)) > 0, "the form");
  await click('input[aria-label="4/5 · dobrze"]');
  await click('input[aria-label="nie było"]');
  await click('input[aria-label="8h"]');
  await host.script(`
    const note = document.querySelector('textarea[placeholder="Kilka słów, jeśli chcesz"]');
    note.value = "  Spacer nad rzeką; \\"dobrze\\"  ";
    note.dispatchEvent(new Event("input", { bubbles: true }));`);
  await click(".save-button");
  await until(async () => (await text(".save-button")).includes("Zapisano"), "Zapisano");

  const file = join(host.configHome, "com.stillwren.client", "stillwren.db");
  const rows = execFileSync("sqlite3", ["-json", file, "SELECT day, mood, anxiety, sleep_hours, note, custom_tags, dirty, created_at = updated_at AS fresh FROM day_entries"], { encoding: "utf8" });
  const today = await host.script(`const d = new Date(); return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0")`);
  assert.deepEqual(JSON.parse(rows), [
    { day: today, mood: 4, anxiety: 1, sleep_hours: 8.0, note: 'Spacer nad rzeką; "dobrze"', custom_tags: "[]", dirty: 1, fresh: 1 },
  ]);
});
