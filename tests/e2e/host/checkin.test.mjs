// A check-in made in the real window lands in the journal file on disk.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { readRows } from "../shared/sqlite.mjs";
import { passGate, until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

let host;
before(async () => {
  host = await startHost();
});
after(async () => host?.stop());

// The element's text as drawn, through WebDriver.
const text = async (css) => host.call("GET", `${host.session}/element/${await host.element(css)}/text`);

test("a first check-in through the Today screen is written to stillwren.db", async () => {
  // A build without a backend opens the local journal at once.
  await passGate(host);
  await host.script(`location.hash = "#dzis"`);
  await until(async () => (await text("h1")) === "Dziś", "the Today screen");
  await until(async () => (await host.script(`return document.querySelectorAll('input[type=radio]').length`)) > 0, "the form");
  await host.click('input[aria-label="4/5 · dobrze"]');
  await host.click('input[aria-label="nie było"]');
  await host.click('input[aria-label="8h"]');
  await host.fill('textarea[placeholder="Kilka słów, jeśli chcesz"]', '  Spacer nad rzeką; "dobrze"  ');
  await host.click(".save-button");
  await until(async () => (await text(".save-button")).includes("Zapisano"), "Zapisano");

  const file = join(host.configHome, "com.stillwren.client", "stillwren.db");
  const rows = readRows(file, "SELECT day, mood, anxiety, sleep_hours, note, custom_tags, dirty, created_at = updated_at AS fresh FROM day_entries");
  const today = await host.today();
  assert.deepEqual(rows, [
    { day: today, mood: 4, anxiety: 1, sleep_hours: 8.0, note: 'Spacer nad rzeką; "dobrze"', custom_tags: "[]", dirty: 1, fresh: 1 },
  ]);
});
