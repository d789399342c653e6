// The history tab of the built page in Chromium: entries saved on the Today screen on two
// days, the chart they draw, and picking days in it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedPage } from "./fixture.mjs";
import { passGate, saveToday } from "./helpers.mjs";

const DIST = "dist";
const CHART = "Nastrój i lęk w ostatnich 30 dniach, skala 1–5";

const site = servedPage(DIST);

const moodGroup = (page) => page.getByRole("radiogroup", { name: "Nastrój" });

/** Opens Today at the given Warsaw moment, passing the sign-in choice when one is offered. */
async function openToday(page, moment) {
  await page.clock.setFixedTime(new Date(moment));
  // Going to the same address again would only move within the page; a new day needs a new page.
  if (page.url().startsWith(site.origin)) await page.reload();
  else await page.goto(`${site.origin}/#dzis`);
  await passGate(page, moodGroup(page));
}

/** Presses the chart over the day at `index` of its 30 days. */
async function pressDay(page, index) {
  const box = await page.getByRole("img", { name: CHART }).boundingBox();
  await page.mouse.click(box.x + 10 + (index * (box.width - 20)) / 29, box.y + 100);
}

const dayCard = (page) => page.locator(".history-day");

test("entries of two days draw the chart, and pressing a day shows its card", async () => {
  const context = await site.browser.newContext({
    timezoneId: "Europe/Warsaw",
    viewport: { width: 1080, height: 780 },
  });
  try {
    const page = await context.newPage();

    // Saturday 8 March, then Monday 10 March; Sunday stays empty.
    await openToday(page, "2025-03-08T10:00:00+01:00");
    await saveToday(page, { mood: "4/5 · dobrze", anxiety: "nie było" });
    await openToday(page, "2025-03-10T20:00:00+01:00");
    await saveToday(page, { mood: "2/5 · słabo", anxiety: "był mocny", activities: ["Trening"] });

    await page.getByRole("tab", { name: "Historia" }).click();
    const chart = page.getByRole("img", { name: CHART });
    await chart.waitFor();

    // Days 27 and 29 of the 30 (9 February to 10 March), with the empty day between them.
    const paths = await chart.locator("path").evaluateAll((list) => list.map((p) => p.getAttribute("d")));
    assert.equal(paths.length, 2);
    assert.match(paths[0], /^M\d+\.\d,168\.0M\d+\.\d,12\.0$/, "anxiety: 1 then 5, broken by the empty Sunday");
    assert.match(paths[1], /^M\d+\.\d,51\.0M\d+\.\d,129\.0$/, "mood: 4 then 2, broken by the empty Sunday");
    assert.equal(await chart.locator("circle.mood-chart__workout").count(), 1);
    assert.deepEqual(await page.locator(".mood-chart__axis span").allInnerTexts(), ["9 lut", "24 lut", "dziś"]);

    // The latest entry is picked at first.
    assert.equal(
      await dayCard(page).locator(".day-card__head").innerText(),
      "Pon., 10 mar · nastrój 2/5 · lęk 5/5 · sen 7 h",
    );
    assert.equal(await dayCard(page).locator(".day-card__activities").innerText(), "trening");

    await pressDay(page, 27);
    assert.equal(
      await dayCard(page).locator(".day-card__head").innerText(),
      "Sob., 8 mar · nastrój 4/5 · lęk 1/5 · sen 7 h",
    );
    assert.equal(await dayCard(page).locator(".day-card__activities").count(), 0);
    const marker = Number(await chart.locator(".mood-chart__marker").getAttribute("x1"));
    const circles = await chart
      .locator("circle.mood-chart__dot--mood")
      .evaluateAll((list) => list.map((c) => [Number(c.getAttribute("cx")), Number(c.getAttribute("r"))]));
    assert.deepEqual(circles, [
      [marker, 4],
      [circles[1][0], 2.5],
    ]);

    await pressDay(page, 28);
    assert.equal(await dayCard(page).innerText(), "Niedz., 9 mar — brak wpisu");

    // Two entries say nothing yet; the export and reminder cards close the view.
    assert.equal(await page.getByRole("heading", { name: "Obserwacje" }).count(), 0);
    assert.equal(await page.getByRole("heading", { name: "Odblokowania Orvelle" }).count(), 0);
    await page.getByRole("heading", { name: "Eksport" }).waitFor();
  } finally {
    await context.close();
  }
});
