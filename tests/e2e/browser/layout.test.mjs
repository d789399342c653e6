// Where things sit in the built page, measured in Chromium: nothing jumps between tabs or when a
// message appears, the narrow layout's bars leave no gap and little height, and what the
// keyboard reaches is in view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedPage } from "./fixture.mjs";
import { download, passGate } from "./helpers.mjs";

const site = servedPage("dist");

async function openAt(viewport, fragment = "#dzis") {
  const context = await site.browser.newContext({
    acceptDownloads: true,
    timezoneId: "Europe/Warsaw",
    locale: "pl-PL",
    viewport,
  });
  const page = await context.newPage();
  await page.clock.install({ time: new Date("2025-03-10T18:00:00+01:00") });
  await page.goto(`${site.origin}/${fragment}`);
  await passGate(page, page.getByRole("heading", { level: 1 }));
  return { context, page };
}

const box = async (locator) => {
  const found = await locator.boundingBox();
  assert.ok(found, "the element is laid out");
  return found;
};

test("the back link and the title stand at the same place on every tab, wide and narrow", async () => {
  for (const viewport of [
    { width: 1080, height: 780 },
    { width: 400, height: 780 },
  ]) {
    const { context, page } = await openAt(viewport);
    try {
      const places = [];
      for (const fragment of ["#dzis", "#mysli", "#wiadomosci", "#orvelle"]) {
        await page.evaluate((to) => (location.hash = to), fragment);
        const title = page.getByRole("heading", { level: 1 });
        await title.waitFor();
        await page.waitForTimeout(300); // past the screen's entrance
        const back = await box(page.getByRole("link", { name: "Ekran startowy" }));
        places.push({ fragment, back: back.y, title: (await box(title)).y });
      }
      const [first] = places;
      for (const place of places) {
        assert.equal(place.back, first.back, `${viewport.width}: the back link on ${place.fragment}`);
        assert.equal(place.title, first.title, `${viewport.width}: the title on ${place.fragment}`);
      }
    } finally {
      await context.close();
    }
  }
});

test("from 1024 px the note has room for several lines without a scrollbar", async () => {
  const { context, page } = await openAt({ width: 1080, height: 780 });
  try {
    const note = page.getByRole("textbox", { name: "Notatka" });
    await note.fill(["pierwsza", "druga", "trzecia", "czwarta"].join("\n"));
    const sizes = await note.evaluate((field) => ({ client: field.clientHeight, scroll: field.scrollHeight }));
    assert.ok(sizes.scroll <= sizes.client, `four lines fit: ${JSON.stringify(sizes)}`);
  } finally {
    await context.close();
  }
});

// [viewport, whether the save bar rides on the navigation, what the bars over the content may take at most]
const narrowWindows = [
  [{ width: 400, height: 780 }, true, 165],
  // A short window, and the 780 px window zoomed in two steps: both bars, slimmer.
  [{ width: 400, height: 640 }, true, 125],
  [{ width: 400, height: 624 }, true, 125],
  // Zoomed in three steps: only the navigation stays over the content.
  [{ width: 400, height: 520 }, false, 70],
];

test("in narrow windows the save bar sits right on the bottom navigation, and both stay low", async () => {
  for (const [viewport, rides, most] of narrowWindows) {
    const { context, page } = await openAt(viewport);
    try {
      await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
      const bar = await box(page.locator(".save-bar"));
      const nav = await box(page.locator("nav.bottom-nav"));
      const label = `${viewport.width}×${viewport.height}`;
      assert.equal(Math.round(nav.y + nav.height), viewport.height, `${label}: the navigation at the bottom`);
      if (rides) {
        assert.equal(Math.round(bar.y + bar.height), Math.round(nav.y), `${label}: no gap between the bars`);
        assert.ok(viewport.height - bar.y <= most, `${label}: the bars take ${viewport.height - bar.y} px`);
      } else {
        // At the top of the form the bar is still far below, in the form's flow.
        assert.ok(bar.y > viewport.height, `${label}: the save bar at ${bar.y}`);
        assert.ok(nav.height <= most, `${label}: the navigation takes ${nav.height} px`);
      }
      // Both still show whole controls: the save button and the navigation's labels.
      const button = await box(page.locator(".save-button"));
      assert.ok(button.height >= 44, `${label}: the save button is ${button.height} px high`);
      assert.equal(await page.locator(".bottom-nav__label").first().isVisible(), true);
    } finally {
      await context.close();
    }
  }
});

test("the keyboard's focus is scrolled fully into view, clear of the bars over the bottom", async () => {
  for (const viewport of [
    { width: 1080, height: 780 },
    { width: 400, height: 780 },
  ]) {
    const { context, page } = await openAt(viewport);
    const label = `${viewport.width}`;
    const scrollToEnd = () => page.evaluate(() => document.querySelector(".shell-main").scrollTo(0, 1e6));
    const scrollToTop = () => page.evaluate(() => document.querySelector(".shell-main").scrollTo(0, 0));
    const focusedRect = () =>
      page.evaluate(() => {
        const rect = document.activeElement.getBoundingClientRect();
        return { top: rect.top, bottom: rect.bottom };
      });
    try {
      // Forward from the activities onto the note, which starts out of sight in narrow windows.
      await scrollToTop();
      await page.locator(".tag-add").focus();
      await page.keyboard.press("Tab");
      assert.equal(
        await page.getByRole("textbox", { name: "Notatka" }).evaluate((el) => el === document.activeElement),
        true,
      );
      await page.waitForTimeout(300);
      const note = await focusedRect();
      const covered = viewport.width < 1024 ? (await box(page.locator(".save-bar"))).y : viewport.height;
      assert.ok(note.bottom <= covered, `${label}: the note ends at ${note.bottom}, the bars start at ${covered}`);

      // A saved day makes the chart a stop; back onto it from below.
      await page.getByRole("radio", { name: "4/5 · dobrze" }).check();
      await page.getByRole("radio", { name: "nie było" }).check();
      await page.locator(".save-button").click();
      await page.getByRole("button", { name: "Zapisano" }).waitFor();
      await page.getByRole("tab", { name: "Historia" }).click();
      const chart = page.locator(".mood-chart__frame[tabindex='0']");
      await chart.waitFor();
      await scrollToEnd();
      await chart.evaluate((frame) => {
        const later = [...document.querySelectorAll("button, a[href], [tabindex='0']")].find(
          (el) => frame.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING,
        );
        later.focus();
      });
      await scrollToEnd();
      await page.keyboard.press("Shift+Tab");
      assert.equal(await chart.evaluate((el) => el === document.activeElement), true, "the chart has the focus");
      await page.waitForTimeout(300);
      const frame = await focusedRect();
      const main = await box(page.locator("main"));
      const bottom = viewport.width < 1024 ? (await box(page.locator("nav.bottom-nav"))).y : viewport.height;
      // The focus ring, 2 px out and 2 px wide, shows whole too.
      assert.ok(frame.top - 4 >= main.y, `${label}: the chart's top ${frame.top}, the region's ${main.y}`);
      assert.ok(frame.bottom + 4 <= bottom, `${label}: the chart's bottom ${frame.bottom}, the bars' top ${bottom}`);
    } finally {
      await context.close();
    }
  }
});

test("a message under the export button moves nothing below it", async () => {
  const { context, page } = await openAt({ width: 1080, height: 780 });
  try {
    await page.getByRole("tab", { name: "Historia" }).click();
    const importButton = page.getByRole("button", { name: "Importuj CSV" });
    await importButton.waitFor();
    const before = await box(importButton);
    await download(page, () => page.getByRole("button", { name: "Eksportuj CSV" }).click());
    await page.getByRole("status").filter({ hasText: "Zapisano plik CSV." }).waitFor();
    const after = await box(importButton);
    assert.equal(after.y, before.y);
  } finally {
    await context.close();
  }
});
