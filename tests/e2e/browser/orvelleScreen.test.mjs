// The orvelle screen's layout in Chromium at a desktop window and at phone widths, in both schemes.
// With ORVELLE_SHOTS=<folder> it also leaves a screenshot of each view there, for looking at.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { buildOrvellePage } from "./orvellePage.mjs";
import { servedPage } from "./fixture.mjs";

const site = servedPage(() => buildOrvellePage("e2e-orvelle"));
const shots = process.env.ORVELLE_SHOTS;

// Sunday 5 January 2025, 12:00 in Warsaw.
const NOW = new Date("2025-01-05T11:00:00.000Z");
const hoursAgo = (n) => NOW.getTime() - n * 3_600_000;
const longName = "bardzo-dluga-nazwa-domeny-ktorej-nic-nie-przerywa-bez-zadnej-spacji.example.com/sciezka";

function unlock(id, hours, category, changes = {}) {
  return {
    id,
    timestamp: hoursAgo(hours),
    url: "",
    rule: "youtube.com",
    category,
    reason: "Chciałam tylko sprawdzić jedną rzecz, a potem wróciłam do pracy nad raportem",
    durationMinutes: 15,
    kind: "SITE_UNLOCK",
    ...changes,
  };
}

const states = {
  data: {
    owner: "u1",
    key: {},
    access: "ready",
    error: "Nie udało się odświeżyć danych Orvelle.",
    loading: false,
    snapshot: {
      syncedAt: NOW.getTime(),
      skipped: 2,
      settings: {
        blocked: ["youtube.com", "Reddit.com/r/poland", "x.com", longName],
        unlockMode: "PAUSE_AND_REASON",
        language: "pl",
        theme: "LIGHT",
        resolution: "SHOW_BLOCKED_INFO_PAGE",
        counterShow: true,
        counterPeriod: "ALL_TIME",
      },
      history: [
        unlock("a", 1, "BOREDOM"),
        unlock("b", 2, "RUMINATION", { rule: "x.com/home", durationMinutes: 5, reason: "Odruch" }),
        unlock("c", 3, "OTHER", { kind: "SETTINGS_UNLOCK", reason: "Chcę dodać stronę" }),
        unlock("d", 5, "NEED", { rule: longName, durationMinutes: 30 }),
      ],
    },
  },
  password: { owner: "u1", key: null, access: "password", error: "", loading: false, snapshot: null },
  // A settings row this device cannot read: the statistics stay, the blocked sites cannot change.
  unreadable: {
    owner: "u1",
    key: {},
    access: "ready",
    error: "",
    loading: false,
    snapshot: {
      syncedAt: NOW.getTime(),
      skipped: 0,
      settings: null,
      settingsUnreadable: true,
      history: [unlock("a", 1, "BOREDOM"), unlock("b", 2, "NEED")],
    },
  },
  guest: { owner: null, key: null, access: "checking", error: "", loading: false, snapshot: null },
};

async function openScreen(scheme, width, height, state) {
  const context = await site.browser.newContext({
    viewport: { width, height },
    colorScheme: scheme,
    timezoneId: "Europe/Warsaw",
    locale: "pl-PL",
  });
  const page = await context.newPage();
  await page.clock.setFixedTime(NOW);
  await page.goto(`${site.origin}/`);
  await page.waitForFunction(() => document.body.dataset.ready === "true");
  await page.evaluate((state) => window.orvelleScreen.show(state), states[state]);
  await page.getByRole("heading", { level: 1, name: "Orvelle" }).waitFor();
  if (shots) {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, `orvelle-${state}-${scheme}-${width}.png`), fullPage: true });
  }
  return { context, page };
}

const box = (page, selector) =>
  page
    .locator(selector)
    .first()
    .evaluate((element) => {
      const { left, right, top, bottom } = element.getBoundingClientRect();
      return { left, right, top, bottom };
    });
const style = (page, selector, property) =>
  page
    .locator(selector)
    .first()
    .evaluate((element, property) => getComputedStyle(element)[property], property);
// Nothing reaches past the window's right edge, so the page never scrolls sideways.
const pageWidth = (page) => page.evaluate(() => document.documentElement.scrollWidth);

const tones = {
  light: { amber: "rgb(221, 116, 0)", rose: "rgb(231, 0, 68)", emerald: "rgb(0, 151, 103)" },
  dark: { amber: "rgb(252, 187, 0)", rose: "rgb(255, 102, 127)", emerald: "rgb(0, 210, 148)" },
};

for (const scheme of ["light", "dark"]) {
  test(`${scheme}: at 1080 × 780 the data view stands in two columns with the add form in one row`, async () => {
    const { context, page } = await openScreen(scheme, 1080, 780, "data");
    try {
      assert.equal(await style(page, ".orvelle-phone-note", "display"), "none");
      const blocked = await box(page, ".orvelle-column:first-child");
      const stats = await box(page, ".orvelle-column:last-child");
      assert.ok(stats.left > blocked.right, "the statistics stand right of the blocked sites");
      assert.ok(Math.abs(stats.top - blocked.top) < 1, "the columns are top-aligned");

      const field = await box(page, ".orvelle-add input");
      const button = await box(page, ".orvelle-add button");
      assert.ok(Math.abs(button.left - field.right - 8) < 0.5, "field and button side by side, 8 px apart");
      assert.ok(Math.abs(button.top + button.bottom - field.top - field.bottom) < 1, "centred on one line");

      // The journal look: controls at 2 px; chips too.
      for (const selector of [
        ".orvelle-add input",
        ".orvelle-add button",
        ".page-header button",
        "[role=tablist]",
        ".orvelle-entry__delete",
        ".orvelle-chip",
      ]) {
        assert.equal(await style(page, selector, "borderTopLeftRadius"), "2px", selector);
      }
      assert.equal(await style(page, ".orvelle-periods [role=tab]", "paddingLeft"), "10px");

      // The error line keeps the light scheme's rose; the categories take the scheme's tones.
      assert.equal(await style(page, ".orvelle-error", "color"), tones.light.rose);
      assert.equal(await style(page, ".orvelle-stat[data-category=BOREDOM] dt", "color"), tones[scheme].amber);
      assert.equal(await style(page, ".orvelle-stat[data-category=RUMINATION] dt", "color"), tones[scheme].rose);
      assert.equal(await style(page, ".orvelle-stat[data-category=NEED] dt", "color"), tones[scheme].emerald);

      // A long domain breaks inside its chip and a long rule inside its line.
      const column = await box(page, ".orvelle-column:first-child");
      const chip = await box(page, `.orvelle-chip:has-text("${longName}")`);
      assert.ok(chip.right <= column.right + 0.5, "the long chip stays in its column");
      const history = await box(page, ".orvelle-history");
      const detail = await box(page, `.orvelle-entry__detail:has-text("${longName}")`);
      assert.ok(detail.right <= history.right + 0.5, "the long rule stays in the list");
      assert.equal(await pageWidth(page), 1080);
    } finally {
      await context.close();
    }
  });

  for (const width of [390, 320]) {
    test(`${scheme}: at ${width} px one column, the add form stacked, nothing wider than the window`, async () => {
      const { context, page } = await openScreen(scheme, width, 844, "data");
      try {
        assert.notEqual(await style(page, ".orvelle-phone-note", "display"), "none");
        const left = await box(page, ".orvelle-column:first-child");
        const right = await box(page, ".orvelle-column:last-child");
        assert.ok(right.top >= left.bottom, "the statistics come below the blocked sites");

        const field = await box(page, ".orvelle-add input");
        const button = await box(page, ".orvelle-add button");
        assert.ok(Math.abs(button.top - field.bottom - 8) < 0.5, "the button 8 px below the field");

        // Four tabs do not fit 320 px: their row scrolls inside the column instead of widening the page.
        const periods = await page.locator(".orvelle-periods").evaluate((element) => ({
          scrolls: element.scrollWidth > element.clientWidth,
          right: element.getBoundingClientRect().right,
        }));
        assert.equal(periods.scrolls, width === 320);
        assert.ok(periods.right <= width);
        assert.equal(await pageWidth(page), width);
      } finally {
        await context.close();
      }
    });
  }

  test(`${scheme}: the password form is at most 460 px wide; without an account only the hint`, async () => {
    let { context, page } = await openScreen(scheme, 1080, 780, "password");
    try {
      const form = await box(page, ".orvelle-password");
      assert.ok(form.right - form.left <= 460);
      assert.equal(await page.getByRole("button", { name: "Potwierdź hasło" }).isDisabled(), true);
    } finally {
      await context.close();
    }
    ({ context, page } = await openScreen(scheme, 390, 844, "guest"));
    try {
      assert.equal(await page.getByRole("button").count(), 0);
      await page.getByText(/^Statystyki dodatku Orvelle wymagają konta/).waitFor();
    } finally {
      await context.close();
    }
  });
}

for (const width of [1080, 390]) {
  test(`at ${width} px unreadable settings get a calm notice above the data, and adding is refused`, async () => {
    const { context, page } = await openScreen("light", width, 844, "unreadable");
    try {
      const notice = page.getByRole("status");
      assert.equal(
        await notice.textContent(),
        "Nie udało się odczytać ustawień dodatku Orvelle, więc nie można ich teraz zmieniać. Statystyki poniżej są aktualne.",
      );
      assert.equal(await style(page, ".orvelle-notice", "color"), await style(page, ".orvelle-synced", "color"));
      const shown = await box(page, ".orvelle-notice");
      assert.ok(
        shown.bottom <= (await box(page, ".orvelle-column:first-child")).top,
        "the notice stands above the data",
      );
      assert.ok(shown.right <= width);
      assert.equal(await page.locator(".orvelle-chip, .orvelle-empty").count(), 0, "no chips and no empty list");
      assert.equal(await page.locator(".orvelle-entry").count(), 2);

      await page.getByLabel("Domena do zablokowania").fill("reddit.com");
      await page.getByRole("button", { name: "Dodaj", exact: true }).click();
      await page
        .getByRole("alert")
        .filter({ hasText: "Nie można dodać domeny, bo nie udało się odczytać ustawień dodatku Orvelle." })
        .waitFor();
      if (shots)
        await page.screenshot({ path: join(shots, `orvelle-unreadable-refused-${width}.png`), fullPage: true });
      assert.equal(await pageWidth(page), width);
    } finally {
      await context.close();
    }
  });
}
