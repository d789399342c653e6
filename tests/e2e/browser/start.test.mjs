// The start screen of the built page (dist/) in Chromium, on the browser's own journal, with
// the page's clock and time zone in the test's hands.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedPage } from "./fixture.mjs";
import { passGate } from "./helpers.mjs";

const SITE = "dist";
const site = servedPage(SITE);

async function openStart(time, viewport) {
  const context = await site.browser.newContext({ timezoneId: "Europe/Warsaw", viewport });
  const page = await context.newPage();
  await page.clock.install({ time });
  await page.goto(`${site.origin}/#start`);
  await passGate(page);
  // The journal opens in a worker; the status line says when the entries are in.
  await page.waitForFunction(() => {
    const status = document.querySelector(".start [role='status']");
    return status !== null && !status.textContent.startsWith("Wczytywanie");
  });
  return { context, page };
}

const heading = (page) => page.locator(".start h1").textContent();

function details(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("nav[aria-label='Sekcje dziennika'] a"), (row) => [
      row.querySelector(".start-row__label").textContent,
      row.getAttribute("href"),
      row.querySelector(".start-row__detail").textContent,
    ]),
  );
}

function waitForText(page, selector, text) {
  return page.waitForFunction(
    ([selector, text]) => document.querySelector(selector)?.textContent === text,
    [selector, text],
  );
}

const landscapeSrc = (page) => page.locator(".start-landscape img").getAttribute("src");

test("the start screen reads the journal, fits the window, follows the hour and the day, and leads to an area", async () => {
  const { context, page } = await openStart(new Date("2025-03-05T21:59:40+01:00"), { width: 1080, height: 780 });
  try {
    assert.equal(await heading(page), "Środa, 5 marca");
    assert.equal(await page.locator(".start h1 time").getAttribute("datetime"), "2025-03-05");
    assert.equal(await page.getByRole("status").textContent(), "Nie masz jeszcze wpisu na dziś");
    await waitForText(page, "a[href='#wiadomosci'] .start-row__detail", "Brak nowych");
    assert.deepEqual(await details(page), [
      ["Dziś", "#dzis", "Zrób wpis"],
      ["Myśli", "#mysli", "0 notatek"],
      ["Wiadomości", "#wiadomosci", "Brak nowych"],
      ["Orvelle", "#orvelle", "Wyłączony"],
    ]);
    const days = await page
      .locator(".start-day")
      .evaluateAll((items) => items.map((item) => [item.getAttribute("title"), item.getAttribute("aria-current")]));
    assert.equal(days.length, 7);
    assert.deepEqual(days[0], ["czwartek, 27 lutego · brak wpisu", null]);
    assert.deepEqual(days[6], ["środa, 5 marca · brak wpisu", "date"]);

    // A large window: nothing scrolls, and the whole picture fills what the list leaves.
    const wide = await page.evaluate(() => {
      const main = document.querySelector("main");
      const list = document.querySelector(".start-areas").getBoundingClientRect();
      const img = document.querySelector(".start-landscape img");
      const box = img.getBoundingClientRect();
      return {
        scrolls: main.scrollHeight > main.clientHeight,
        gapAboveImage: box.top - list.bottom,
        spaceBelowImage: innerHeight - box.bottom,
        width: box.width,
        height: box.height,
        shown: img.currentSrc,
        draggable: img.getAttribute("draggable"),
        alt: img.getAttribute("alt"),
      };
    });
    assert.equal(wide.scrolls, false);
    assert.equal(wide.gapAboveImage, 8);
    assert.equal(wide.spaceBelowImage, 32);
    assert.equal(wide.width, 960);
    assert.ok(wide.height > 150, `the picture is only ${wide.height} px high`);
    assert.match(wide.shown, /dashboard-landscape[^#]*\.svg$/);
    assert.equal(wide.draggable, "false");
    assert.equal(wide.alt, "");

    // A phone: one view of the picture, by the hour, at the bottom.
    await page.setViewportSize({ width: 390, height: 844 });
    assert.match(await landscapeSrc(page), /#resting$/);
    const narrow = await page.evaluate(() => {
      const box = document.querySelector(".start-landscape img").getBoundingClientRect();
      return { width: box.width, height: box.height, spaceBelowImage: innerHeight - box.bottom };
    });
    assert.equal(narrow.width, 350);
    assert.ok(Math.abs(narrow.height - (350 * 184) / 345) < 1, `height ${narrow.height}`);
    assert.equal(narrow.spaceBelowImage, 32);

    await page.clock.runFor(60_000);
    await page.waitForFunction(() =>
      document.querySelector(".start-landscape img").getAttribute("src").endsWith("#sleeping"),
    );

    // Past midnight the heading and the strip move on to the new day.
    await page.clock.runFor(
      new Date("2025-03-06T00:00:01+01:00").getTime() - new Date("2025-03-05T22:00:40+01:00").getTime(),
    );
    await waitForText(page, ".start h1", "Czwartek, 6 marca");
    await page.waitForFunction(
      () => document.querySelectorAll(".start-day")[6]?.getAttribute("title") === "czwartek, 6 marca · brak wpisu",
    );
    assert.equal(await page.locator(".start-day").first().getAttribute("title"), "piątek, 28 lutego · brak wpisu");

    // A row leads to its area; the browser's back action returns to the start screen.
    await page.getByRole("link", { name: /^Myśli/ }).click();
    await page.waitForFunction(() => location.hash === "#mysli" && !document.querySelector(".start"));
    await page.goBack();
    await waitForText(page, ".start h1", "Czwartek, 6 marca");
  } finally {
    await context.close();
  }
});

test("after the computer sleeps through midnight, the start screen shows the new day without waiting for its timer", async () => {
  const { context, page } = await openStart(new Date("2025-03-05T23:00:00+01:00"), { width: 1080, height: 780 });
  try {
    assert.equal(await heading(page), "Środa, 5 marca");
    // The wall clock jumps; the page's timers stand still meanwhile, as in sleep.
    await page.clock.setSystemTime(new Date("2025-03-06T07:30:00+01:00"));
    await page.clock.runFor(15_000);
    await waitForText(page, ".start h1", "Czwartek, 6 marca");
    await page.waitForFunction(
      () => document.querySelectorAll(".start-day")[6]?.getAttribute("title") === "czwartek, 6 marca · brak wpisu",
    );
  } finally {
    await context.close();
  }
});
