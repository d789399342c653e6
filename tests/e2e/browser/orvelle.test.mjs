// Orvelle data end to end: records sealed by the independent writer the way the add-on
// writes them, read by the built page in Chromium from the stand-in backend.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBackend } from "../../../backend/standin/index.mjs";
import {
  fingerprintOf,
  newKey,
  passwordEnvelope,
  sealedHistoryRow,
  sealSettings,
} from "../../../account/testing/orvelleWriter.mjs";
import { servedPage } from "./fixture.mjs";

const PASSWORD = "sekret orvelle 1";

let backend;
let out;

const site = servedPage(async () => {
  backend = await startBackend({ port: 0 });
  out = mkdtempSync(join(tmpdir(), "stillwren-orvelle-page-"));
  execFileSync("npx", ["vite", "build", "--logLevel", "error", "--outDir", out], {
    env: { ...process.env, STILLWREN_BACKEND_URL: backend.url, STILLWREN_BACKEND_KEY: backend.publishableKey },
    stdio: ["ignore", "ignore", "inherit"],
  });
  return out;
});

after(async () => {
  await backend?.stop();
  if (out) rmSync(out, { recursive: true, force: true });
});

const button = (page, name) => page.getByRole("button", { name, exact: true });
const orvelleDetail = (page) => page.locator("a[href='#orvelle'] .start-row__detail");

async function signIn(page, email, create) {
  await page.getByPlaceholder("E-mail").fill(email);
  await page.getByPlaceholder("Hasło (min. 6 znaków)").fill(PASSWORD);
  await button(page, create ? "Załóż konto" : "Zaloguj się").click();
  await button(page, "Zgadzam się i otwieram dziennik online").click();
  await page.locator("main").waitFor();
}

async function waitForText(locator, text) {
  await locator.filter({ hasText: text }).waitFor({ timeout: 15_000 });
}

async function insert(table, rows) {
  const columns = [...new Set(rows.flatMap((row) => Object.keys(row)))].map((c) => `"${c}"`).join(", ");
  await backend.query(
    `insert into public.${table} (${columns}) select ${columns} from json_populate_recordset(null::public.${table}, $1::json)`,
    [JSON.stringify(rows)],
  );
}

const unlock = (id, timestamp, category) => ({
  id,
  timestamp,
  url: "https://example.com/",
  rule: "example.com",
  category,
  reason: "",
  durationMinutes: 5,
  kind: "SITE_UNLOCK",
});

test("the key of the sign-in opens the add-on's records: no password asked, counts on the start screen and in the history", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await context.newPage();
    await page.goto(`${site.origin}/`);
    const email = `orvelle-${process.pid}@example.com`;
    await signIn(page, email, true);
    await waitForText(orvelleDetail(page), "Wyłączony");

    // The add-on connects the account and uploads its records.
    const [{ id }] = await backend.query("select id::text from auth.users where email = $1", [email]);
    const key = newKey();
    const now = Date.now();
    await insert("sync_key_fingerprints", [
      { user_id: id, fingerprint: fingerprintOf(key), password_envelope: passwordEnvelope(key, id, PASSWORD) },
    ]);
    await insert("user_settings", [{ user_id: id, encrypted_payload: sealSettings(key, id, { blocked: ["example.com"] }) }]);
    await insert("unlock_history", [
      sealedHistoryRow(key, id, "a", unlock("a", now - 1_000, "BOREDOM")),
      sealedHistoryRow(key, id, "b", unlock("b", now - 2_000, "NEED")),
      sealedHistoryRow(key, id, "c", unlock("c", now - 3_000, "RUMINATION")),
      sealedHistoryRow(key, id, "delete-1", { id: "delete-1", entryIds: ["c"] }),
      sealedHistoryRow(key, id, "old", unlock("old", now - 40 * 86_400_000, "NEED")),
    ]);

    // A reload within the session finds the key of the sign-up on the device.
    await page.reload();
    await waitForText(orvelleDetail(page), "2 odblokowania w tym tygodniu");

    // A new sign-in derives the key again; still no password prompt.
    await button(page, "Wyloguj się").click();
    await page.getByPlaceholder("E-mail").waitFor();
    const stored = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const open = indexedDB.open("stillwren-orvelle-access", 1);
          open.onupgradeneeded = () => open.result.createObjectStore("sessions");
          open.onsuccess = () => {
            const keys = open.result.transaction("sessions").objectStore("sessions").getAllKeys();
            keys.onsuccess = () => resolve(keys.result.length);
          };
        }),
    );
    assert.equal(stored, 0, "the signed-out session's key is gone from the device");
    await signIn(page, email, false);
    await waitForText(orvelleDetail(page), "2 odblokowania w tym tygodniu");

    await page.goto(`${site.origin}/#dzis`);
    await page.getByRole("tab", { name: "Historia" }).click();
    const card = page.locator(".unlocks-card");
    await waitForText(card.locator(".unlocks__total"), "Łącznie · 2");
    const cells = await card
      .locator(".unlocks__cell")
      .evaluateAll((items) => items.map((item) => [item.querySelector("dt").textContent, item.querySelector("dd").textContent]));
    assert.deepEqual(cells, [
      ["Nuda", "1"],
      ["Ruminacja", "0"],
      ["Potrzeba", "1"],
      ["Inne", "0"],
    ]);
  } finally {
    await context.close();
  }
});
