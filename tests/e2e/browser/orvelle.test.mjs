// Orvelle data end to end: records sealed by the independent writer the way the add-on
// writes them, read by the built page in Chromium from the stand-in backend.
import { test } from "node:test";
import assert from "node:assert/strict";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  fingerprintOf,
  newKey,
  openSealed,
  passwordEnvelope,
  sealedHistoryRow,
  sealHistory,
  sealSettings,
} from "../../../account/keys/testing/orvelleWriter.mjs";
import { servedBackendPage } from "./fixture.mjs";

const PASSWORD = "sekret orvelle 1";

const site = servedBackendPage("orvelle");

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
  await site.backend.query(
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
    const [{ id }] = await site.backend.query("select id::text from auth.users where email = $1", [email]);
    const key = newKey();
    const now = Date.now();
    await insert("sync_key_fingerprints", [
      { user_id: id, fingerprint: fingerprintOf(key), password_envelope: passwordEnvelope(key, id, PASSWORD) },
    ]);
    await insert("user_settings", [
      { user_id: id, encrypted_payload: sealSettings(key, id, { blocked: ["example.com"] }) },
    ]);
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
      .evaluateAll((items) =>
        items.map((item) => [item.querySelector("dt").textContent, item.querySelector("dd").textContent]),
      );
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

const WRONG_PASSWORD =
  "Sprawdź hasło. Po zmianie hasła potwierdź nowe hasło także w dodatku Orvelle na dotychczasowym urządzeniu.";
const DAY = 86_400_000;

/** 11:00 UTC on the Wednesday one to two weeks back: mid-week and mid-day in any nearby zone, and before the token's issue. */
function midWeekInThePast() {
  const moment = new Date(Date.now() - 7 * DAY);
  moment.setUTCDate(moment.getUTCDate() - ((moment.getUTCDay() + 4) % 7));
  moment.setUTCHours(11, 0, 0, 0);
  return moment.getTime();
}

const statCells = (page) =>
  page
    .locator(".orvelle-stat")
    .evaluateAll((cells) =>
      cells.map((cell) => [cell.querySelector("dt").textContent, cell.querySelector("dd").textContent]),
    );
const listedIds = (page) => page.locator(".orvelle-entry").evaluateAll((items) => items.map((item) => item.dataset.id));
const historyHint = (page) =>
  page.locator(".card", { has: page.getByRole("heading", { name: "Historia wejść" }) }).locator(".card__hint");

test("a device without the key: password, then the add-on's data; a domain added and an entry deleted on the backend", async () => {
  const first = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  let device;
  try {
    const page = await first.newPage();
    await page.goto(`${site.origin}/`);
    const email = `orvelle-device-${process.pid}@example.com`;
    await signIn(page, email, true);
    await waitForText(orvelleDetail(page), "Wyłączony");
    const [{ id }] = await site.backend.query("select id::text from auth.users where email = $1", [email]);

    // The add-on's records; the page's clock stands on a Wednesday, so the week and the day are fixed.
    const now = midWeekInThePast();
    const key = newKey();
    const settings = {
      blocked: ["example.com"],
      unlockMode: "STRICT_WAIT",
      language: "en",
      theme: "DARK",
      resolution: "CLOSE_TAB",
      counterShow: false,
      counterPeriod: "TODAY",
      addedLater: { kept: true },
    };
    await insert("sync_key_fingerprints", [
      { user_id: id, fingerprint: fingerprintOf(key), password_envelope: passwordEnvelope(key, id, PASSWORD) },
    ]);
    // The older plaintext list still lies beside the payload; the payload is what counts.
    await insert("user_settings", [
      { user_id: id, encrypted_payload: sealSettings(key, id, settings), blocked: ["stale.example"] },
    ]);
    await insert("unlock_history", [
      sealedHistoryRow(key, id, "a", unlock("a", now - 600_000, "BOREDOM")),
      sealedHistoryRow(key, id, "b", unlock("b", now - DAY, "NEED")),
      sealedHistoryRow(key, id, "c", unlock("c", now - DAY - 60_000, "RUMINATION")),
      sealedHistoryRow(key, id, "d", unlock("d", now - DAY - 7_200_000, "BOREDOM")),
      sealedHistoryRow(key, id, "delete-1", { id: "delete-1", entryIds: ["c"] }),
      sealedHistoryRow(key, id, "old", unlock("old", now - 40 * DAY, "NEED")),
      // Sealed for another row: it cannot be opened where it lies and is left out.
      {
        ...sealedHistoryRow(key, id, "bad", {}),
        encrypted_payload: sealHistory(key, id, "other", unlock("bad", now - 60_000, "NEED")),
      },
    ]);

    // Another device: the session comes along, the key store of the first does not.
    device = await site.browser.newContext({
      viewport: { width: 1080, height: 780 },
      storageState: await first.storageState(),
    });
    await first.close();
    await device.clock.setFixedTime(now);
    const other = await device.newPage();
    await other.goto(`${site.origin}/#orvelle`);
    const field = other.getByLabel("Potwierdź hasło do konta, aby otworzyć Orvelle na tym urządzeniu.");
    await field.waitFor({ timeout: 15_000 });
    const alert = other.locator(".orvelle-screen [role=alert]");

    await field.fill(`${PASSWORD} `);
    await button(other, "Potwierdź hasło").click();
    await waitForText(alert, WRONG_PASSWORD);
    assert.equal(await field.inputValue(), `${PASSWORD} `, "the wrong password stays for correction");
    assert.equal(await other.locator(".orvelle-chip").count(), 0);

    await field.fill(PASSWORD);
    await button(other, "Potwierdź hasło").click();
    await other.locator(".orvelle-chip").first().waitFor({ timeout: 15_000 });
    assert.equal(await alert.count(), 0, "the old message goes with the form");
    assert.deepEqual(await other.locator(".orvelle-chip").allTextContents(), ["example.com"]);
    assert.equal(
      await other.locator(".orvelle-skipped").textContent(),
      "Pominięto wpisy, których nie udało się odczytać: 1.",
    );
    // The week: two boredom and one need, the deleted and the old entry out.
    assert.deepEqual(await listedIds(other), ["a", "b", "d"]);
    assert.equal(await historyHint(other).textContent(), "3 wpisów");
    assert.deepEqual(await statCells(other), [
      ["Nuda", "2 67%"],
      ["Ruminacja", "0 0%"],
      ["Potrzeba", "1 33%"],
      ["Inne", "0 0%"],
    ]);
    await other.getByRole("tab", { name: "Dzisiaj" }).click();
    assert.deepEqual(await listedIds(other), ["a"]);
    await other.getByRole("tab", { name: "Wszystko" }).click();
    assert.deepEqual(await listedIds(other), ["a", "b", "d", "old"]);
    assert.deepEqual(await statCells(other), [
      ["Nuda", "2 50%"],
      ["Ruminacja", "0 0%"],
      ["Potrzeba", "2 50%"],
      ["Inne", "0 0%"],
    ]);
    await other.screenshot({ path: join(tmpdir(), "stillwren-orvelle-data-view.png"), fullPage: true });

    // The start screen and the history count the same week and 30 days; a reload asks for no password.
    const counted = async (week, days) => {
      await other.goto(`${site.origin}/`);
      await waitForText(orvelleDetail(other), `${week} w tym tygodniu`);
      await other.goto(`${site.origin}/#dzis`);
      await other.getByRole("tab", { name: "Historia" }).click();
      await waitForText(other.locator(".unlocks-card .unlocks__total"), `Łącznie · ${days}`);
      await other.goto(`${site.origin}/#orvelle`);
      await other.locator(".orvelle-chip").first().waitFor({ timeout: 15_000 });
    };
    await counted("3 odblokowania", 3);

    // Adding: the typed text is normalised, sealed by the page and readable by the add-on.
    await other.getByLabel("Domena do zablokowania").fill("  HTTPS://Example.COM///  ");
    await button(other, "Dodaj").click();
    await other.waitForFunction(
      () =>
        document.querySelector(".orvelle-screen [role=alert]") !== null ||
        [...document.querySelectorAll(".orvelle-chip")].some((chip) => chip.textContent === "Example.COM"),
      undefined,
      { timeout: 15_000 },
    );
    assert.deepEqual(await alert.allTextContents(), []);
    assert.deepEqual(await other.locator(".orvelle-chip").allTextContents(), ["example.com", "Example.COM"]);
    assert.equal(await other.getByLabel("Domena do zablokowania").inputValue(), "");
    const [row] = await site.backend.query(
      "select encrypted_payload, blocked from public.user_settings where user_id = $1",
      [id],
    );
    assert.deepEqual(row.blocked, []);
    assert.deepEqual(openSealed(key, [id, "settings"], row.encrypted_payload), {
      ...settings,
      blocked: ["example.com", "Example.COM"],
    });

    // A tombstone the backend refuses: nothing is deleted and the entry stays.
    const historyIds = async () =>
      (await site.backend.query("select id from public.unlock_history where user_id = $1 order by id", [id])).map(
        (r) => r.id,
      );
    const before = await historyIds();
    await site.backend.query(
      "alter table public.unlock_history add constraint no_new_tombstones check (id not like 'delete-%') not valid",
    );
    try {
      await other.locator(".orvelle-entry[data-id='b'] .orvelle-entry__delete").click();
      await waitForText(alert, "no_new_tombstones");
    } finally {
      await site.backend.query("alter table public.unlock_history drop constraint no_new_tombstones");
    }
    assert.deepEqual(await historyIds(), before, "the refused delete changed nothing");
    assert.deepEqual(await listedIds(other), ["a", "b", "d"]);

    // Deleting: a tombstone for the entry, then the entry's row goes.
    await other.locator(".orvelle-entry[data-id='b'] .orvelle-entry__delete").click();
    await other.locator(".orvelle-entry[data-id='b']").waitFor({ state: "detached", timeout: 15_000 });
    assert.deepEqual(await listedIds(other), ["a", "d"]);
    assert.equal(await historyHint(other).textContent(), "2 wpisów");
    assert.equal(await alert.count(), 0);
    const after = await historyIds();
    assert.ok(!after.includes("b"), "the entry's row is gone");
    const tombstones = after.filter((rowId) => rowId.startsWith("delete-") && rowId !== "delete-1");
    assert.equal(tombstones.length, 1);
    assert.match(tombstones[0], /^delete-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const [tombstone] = await site.backend.query(
      "select encrypted_payload from public.unlock_history where user_id = $1 and id = $2",
      [id, tombstones[0]],
    );
    assert.deepEqual(openSealed(key, [id, "history", tombstones[0]], tombstone.encrypted_payload), {
      id: tombstones[0],
      entryIds: ["b"],
    });

    // The start screen and the history count one unlock fewer.
    await counted("2 odblokowania", 2);
  } finally {
    await first.close().catch(() => {});
    await device?.close();
  }
});
