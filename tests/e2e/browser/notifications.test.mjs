// The scheduler in Chromium under Playwright's clock: the evening reminder set on the real card,
// and the announcement of unlocked messages, as shown through the browser's Notification API.
import { test } from "node:test";
import assert from "node:assert/strict";
// The test's own until() waits for notifications; this one asks the journal again and again.
import { until as poll } from "../shared/wait.mjs";
import { buildCardsPage } from "./cardsPage.mjs";
import { servedPage } from "./fixture.mjs";

const REMINDER = { title: "stillwren", body: "Jak minął dzień? Krótki wpis, jeśli masz chwilę." };
const ONE = { title: "stillwren", body: "Minęły 24 godziny. Wiadomość czeka na Twoją decyzję." };
const MANY = { title: "stillwren", body: "Minęły 24 godziny. Wiadomości czekają na Twoją decyzję." };
const DAY = 86_400_000;
const entry = {
  mood: 4,
  anxiety: 1,
  sleepHours: 7,
  rescueMed: false,
  workout: false,
  walk: false,
  customTags: [],
  note: "",
};

/** Warsaw wall-clock time in March 2025 (UTC+1). */
const warsaw = (day, time) => new Date(`2025-03-${day}T${time}+01:00`);

const site = servedPage(() => buildCardsPage("e2e-notifications"));

// Records what the page shows through the real Notification API, and lets the test wait for
// the n-th notification without polling on the page's (paused) timers.
function recordNotifications() {
  const Real = window.Notification;
  const shown = [];
  const waiting = [];
  window.Notification = class extends Real {
    constructor(title, options) {
      super(title, options);
      shown.push({ title, body: options?.body });
      for (const w of waiting.splice(0)) {
        if (shown.length >= w.n) w.resolve();
        else waiting.push(w);
      }
    }
  };
  window.notifications = {
    shown,
    until: (n) =>
      new Promise((resolve) => {
        if (shown.length >= n) resolve();
        else waiting.push({ n, resolve });
      }),
  };
}

test("reminder at the first pass from 21:00, once; one and three unlocked messages", async () => {
  const context = await site.browser.newContext({ timezoneId: "Europe/Warsaw", locale: "pl-PL" });
  try {
    await context.grantPermissions(["notifications"], { origin: site.origin });
    await context.addInitScript(recordNotifications);
    const page = await context.newPage();
    // The clock runs on its own while the card is used (Preact draws after animation frames),
    // and is paused from 20:59:00, before the scheduler starts.
    await page.clock.install({ time: warsaw("10", "20:45:00") });
    await page.goto(`${site.origin}/`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");

    const shown = () => page.evaluate(() => window.notifications.shown);
    const until = (n) => page.evaluate((n) => window.notifications.until(n), n);
    const stored = (key) =>
      page.evaluate((key) => window.cards.select("SELECT value FROM settings WHERE key = $1", [key]), key);

    // Turned on through the card; the browser has granted notifications already.
    await page.evaluate(() => window.cards.mount());
    const toggle = page.getByRole("switch", { name: /Wieczorne przypomnienie/ });
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    await toggle.click();
    await page.getByLabel("Godzina").waitFor();
    assert.equal(await page.getByLabel("Godzina").inputValue(), "21:00");
    await poll(async () => (await stored("reminder_time")).length > 0, "the stored reminder time");
    assert.deepEqual(await stored("reminder_enabled"), [{ value: "1" }]);
    await page.clock.pauseAt(warsaw("10", "20:59:00"));

    // Passes at 20:59:00 and 20:59:30 show nothing; passes run one at a time, so when the
    // first notification arrives the earlier passes are over.
    await page.evaluate(() => window.cards.startScheduler());
    await page.clock.runFor(30_000);
    await page.clock.runFor(30_000); // 21:00:00
    await until(1);
    assert.deepEqual(await shown(), [REMINDER]);
    assert.deepEqual(await stored("reminder_last_day"), [{ value: "2025-03-10" }]);

    // A message locked now unlocks at 21:00 tomorrow; tomorrow has its entry, so no reminder then.
    await page.evaluate((e) => window.cards.saveEntry("2025-03-11", e), entry);
    await page.evaluate(() => window.cards.lockNewMessage("Ania", "Przepraszam."));
    await page.clock.fastForward(DAY - 60_000); // one pass at 20:59:00 tomorrow, before the unlock
    await page.clock.runFor(60_000);
    await until(2);
    assert.deepEqual(await shown(), [REMINDER, ONE]);

    // Three messages unlocking between two passes give one notification with the plural body.
    await page.evaluate((e) => window.cards.saveEntry("2025-03-12", e), entry);
    for (const body of ["jeden", "dwa", "trzy"]) {
      await page.evaluate((body) => window.cards.lockNewMessage("", body), body);
    }
    await page.clock.fastForward(DAY);
    await page.clock.runFor(30_000);
    await until(3);
    await page.clock.runFor(5 * 30_000);
    // Six passes later a message locked now marks the end: nothing else came in between.
    await page.evaluate((e) => window.cards.saveEntry("2025-03-13", e), entry);
    await page.evaluate(() => window.cards.lockNewMessage("", "cztery"));
    await page.clock.fastForward(DAY);
    await until(4);
    assert.deepEqual(await shown(), [REMINDER, ONE, MANY, ONE]);
    assert.deepEqual(
      await page.evaluate(() => window.cards.select("SELECT COUNT(*) AS n FROM messages WHERE notified_at IS NULL")),
      [{ n: 0 }],
    );
    await page.evaluate(() => window.cards.stopScheduler());
  } finally {
    await context.close();
  }
});

test("turning the reminder on when the browser refuses notifications stores off and shows the denial line", async () => {
  const context = await site.browser.newContext({ timezoneId: "Europe/Warsaw", locale: "pl-PL" });
  try {
    const page = await context.newPage();
    await page.goto(`${site.origin}/`);
    await page.waitForFunction(() => document.body.dataset.ready === "true");
    await page.evaluate(() => window.cards.mount());
    const toggle = page.getByRole("switch", { name: /Wieczorne przypomnienie/ });
    await toggle.click();
    await page.getByText("System nie zezwolił na powiadomienia. Możesz to zmienić w ustawieniach systemu.").waitFor();
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    assert.deepEqual(await page.evaluate(() => window.cards.select("SELECT key, value FROM settings ORDER BY key")), [
      { key: "reminder_enabled", value: "0" },
      { key: "reminder_time", value: "21:00" },
    ]);
  } finally {
    await context.close();
  }
});
