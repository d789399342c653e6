// The shell of the built page in Chromium: routing by fragment, both navigation bars, the
// storage notice and reduced motion.
import { test } from "node:test";
import assert from "node:assert/strict";
import { launchWithFreshProfile } from "./chromium.mjs";
import { servedPage } from "./fixture.mjs";
import { passGate, queryJournal } from "./helpers.mjs";

const DIST = "dist";
const OTHER_TAB =
  "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.";

const areas = [
  { fragment: "#dzis", title: "Dziś", label: "Dziś" },
  { fragment: "#mysli", title: "Myśli", label: "Myśli" },
  { fragment: "#wiadomosci", title: "Wiadomości", label: "Wiadomości" },
  { fragment: "#orvelle", title: "Orvelle", label: "Orvelle" },
];

const site = servedPage(DIST);

async function open(context, fragment) {
  const page = await context.newPage();
  await page.goto(`${site.origin}/${fragment}`);
  await passGate(page);
  return page;
}

const heading = (page) => page.getByRole("heading", { level: 1 });
const sideNav = (page) => page.locator("nav.side-nav");
const bottomNav = (page) => page.locator("nav.bottom-nav");
const backLink = (page) => page.getByRole("link", { name: "Ekran startowy" });
const notice = (page) => page.locator(".storage-notice");

async function showsArea(page, title) {
  await heading(page).filter({ hasText: title }).waitFor();
  assert.equal(await heading(page).innerText(), title);
  assert.equal(await backLink(page).isVisible(), true, `back link on ${title}`);
}

async function showsStart(page) {
  await page.getByRole("navigation", { name: "Sekcje dziennika" }).waitFor();
  assert.equal(
    await page.getByRole("navigation", { name: "Nawigacja" }).count(),
    0,
    "no navigation bar on the start screen",
  );
  assert.equal(await backLink(page).count(), 0);
  assert.equal(await notice(page).count(), 0);
}

const mainScroll = (page) => page.evaluate(() => document.querySelector("main").scrollTop);

test("the page document keeps its settings and loads the Inter face", async () => {
  const context = await site.browser.newContext();
  try {
    const page = await open(context, "");
    assert.equal(await page.title(), "stillwren");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "pl");
    assert.match(await page.getAttribute('meta[name="viewport"]', "content"), /viewport-fit=cover/);
    assert.equal(await page.getAttribute('meta[name="color-scheme"]', "content"), "light dark");
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return document.fonts.check('16px "Inter Variable"', "Dziś");
    });
    assert.equal(loaded, true);
  } finally {
    await context.close();
  }
});

test("each area's fragment shows its screen; any other fragment shows the start screen", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await context.newPage();
    for (const [index, area] of areas.entries()) {
      await page.goto(`${site.origin}/${area.fragment}`);
      if (index === 0) await passGate(page);
      await showsArea(page, area.title);
      const current = sideNav(page).locator('[aria-current="page"]');
      assert.equal(await current.innerText(), area.label);
    }
    for (const fragment of ["", "#", "#start", "#DZIS", "#Dzis", "#dzis/", "#nieznane"]) {
      await page.goto(`${site.origin}/${fragment}`);
      // A fresh document for each, so an earlier area cannot linger.
      await page.reload();
      await passGate(page);
      await showsStart(page);
    }
  } finally {
    await context.close();
  }
});

test("the start screen's rows open the areas and the back link returns to the start", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await open(context, "#start");
    await showsStart(page);
    const rows = page.getByRole("navigation", { name: "Sekcje dziennika" }).getByRole("link");
    assert.equal(await rows.count(), 4);
    for (const [index, area] of areas.entries()) {
      const row = rows.nth(index);
      assert.equal(await row.getAttribute("href"), area.fragment);
      await row.click();
      await showsArea(page, area.title);
      assert.equal(new URL(page.url()).hash, area.fragment);
      await backLink(page).click();
      await showsStart(page);
      assert.equal(new URL(page.url()).hash, "#start");
    }
  } finally {
    await context.close();
  }
});

test("browser back from the start screen returns to the area at its top, with the focus on the main region", async () => {
  const context = await site.browser.newContext({ viewport: { width: 390, height: 844 } });
  try {
    const page = await open(context, "#mysli");
    await showsArea(page, "Myśli");
    // Room to scroll in every place, so that a kept scroll position would show.
    await page.addStyleTag({ content: "main::after { content: ''; display: block; height: 4000px; }" });
    await page.evaluate(() => (document.querySelector("main").scrollTop = 1500));
    assert.equal(await mainScroll(page), 1500);

    await backLink(page).click();
    await showsStart(page);
    assert.equal(await mainScroll(page), 0);
    await page.evaluate(() => (document.querySelector("main").scrollTop = 900));

    await page.goBack();
    await showsArea(page, "Myśli");
    assert.equal(new URL(page.url()).hash, "#mysli");
    assert.equal(await mainScroll(page), 0);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "MAIN");
  } finally {
    await context.close();
  }
});

test("choosing the current tab changes nothing and does not scroll", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await open(context, "#mysli");
    await showsArea(page, "Myśli");
    await page.addStyleTag({ content: "main::after { content: ''; display: block; height: 4000px; }" });
    await page.evaluate(() => (document.querySelector("main").scrollTop = 700));
    await sideNav(page).getByRole("button", { name: "Myśli" }).click();
    assert.equal(new URL(page.url()).hash, "#mysli");
    assert.equal(await mainScroll(page), 700);

    await sideNav(page).getByRole("button", { name: "Wiadomości" }).click();
    await showsArea(page, "Wiadomości");
    assert.equal(await mainScroll(page), 0);
  } finally {
    await context.close();
  }
});

test("the side navigation is drawn from 1024 px, the bottom navigation below", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1024, height: 780 } });
  try {
    const page = await open(context, "#dzis");
    await showsArea(page, "Dziś");
    assert.equal(await sideNav(page).isVisible(), true);
    assert.equal(await bottomNav(page).isVisible(), false);
    const box = await sideNav(page).boundingBox();
    assert.deepEqual([box.x, box.width], [0, 240]);
    assert.equal(await page.getByRole("navigation", { name: "Nawigacja" }).count(), 1);

    await sideNav(page).getByRole("button", { name: "Orvelle" }).click();
    await showsArea(page, "Orvelle");
    assert.equal(new URL(page.url()).hash, "#orvelle");

    await page.setViewportSize({ width: 1023, height: 780 });
    await bottomNav(page).waitFor();
    assert.equal(await sideNav(page).isVisible(), false);
    assert.equal(await bottomNav(page).isVisible(), true);
    assert.equal(await page.getByRole("navigation", { name: "Nawigacja" }).count(), 1);
    assert.equal(await bottomNav(page).locator('[aria-current="page"]').innerText(), "Orvelle");
    const bar = await bottomNav(page).boundingBox();
    assert.equal(Math.round(bar.y + bar.height), 780, "fixed to the bottom edge");

    await bottomNav(page).getByRole("button", { name: "Myśli" }).click();
    await showsArea(page, "Myśli");
    assert.equal(new URL(page.url()).hash, "#mysli");
  } finally {
    await context.close();
  }
});

test("a second tab on the same storage shows the other-tab notice on every area, never on the start screen", async () => {
  const fresh = await launchWithFreshProfile();
  try {
    // Replies from the journal's worker tell when the first tab holds the stored journal.
    await fresh.context.addInitScript(() => {
      const Native = window.Worker;
      window.__workerReplies = 0;
      window.Worker = class extends Native {
        constructor(...args) {
          super(...args);
          this.addEventListener("message", () => window.__workerReplies++);
        }
      };
    });
    const first = await open(fresh.context, "#dzis");
    await showsArea(first, "Dziś");
    await first.waitForFunction(() => window.__workerReplies > 0);
    assert.equal(await notice(first).count(), 0, "the first tab keeps its journal");

    const second = await open(fresh.context, "#dzis");
    await notice(second).waitFor();
    assert.equal(await notice(second).innerText(), OTHER_TAB);
    const order = await second.evaluate(() => {
      const box = document.querySelector(".storage-notice");
      const title = document.querySelector("h1");
      return Boolean(box.compareDocumentPosition(title) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
    assert.equal(order, true, "the notice comes before the screen");

    for (const area of areas.slice(1)) {
      await second.getByRole("navigation", { name: "Nawigacja" }).getByRole("button", { name: area.label }).click();
      await showsArea(second, area.title);
      assert.equal(await notice(second).innerText(), OTHER_TAB, area.fragment);
    }

    await backLink(second).click();
    await showsStart(second);

    await second.getByRole("navigation", { name: "Sekcje dziennika" }).getByRole("link", { name: "Myśli" }).click();
    await showsArea(second, "Myśli");
    await notice(second).waitFor();
    assert.equal(await notice(second).innerText(), OTHER_TAB);

    await second.goto(`${site.origin}/#wiadomosci`);
    await second.reload();
    await passGate(second);
    await showsArea(second, "Wiadomości");
    await notice(second).waitFor();
    assert.equal(await notice(second).innerText(), OTHER_TAB);

    assert.equal(await notice(first).count(), 0);
  } finally {
    await fresh.close();
  }
});

test("a tab told to close the other one keeps what it writes once the other tab is closed", async () => {
  const fresh = await launchWithFreshProfile();
  try {
    const first = await open(fresh.context, "#mysli");
    await showsArea(first, "Myśli");
    // The first tab's screen has read its lists, so it holds the stored journal.
    await first.getByRole("heading", { name: "Na terapię", level: 2 }).waitFor();
    assert.equal(await notice(first).count(), 0);

    const second = await open(fresh.context, "#mysli");
    await notice(second).waitFor();
    assert.equal(await notice(second).innerText(), OTHER_TAB);
    const field = second.getByRole("textbox", { name: "Co krąży w głowie?" });
    const park = async (body) => {
      await field.fill(body);
      await second.getByRole("button", { name: "Odłóż do jutra" }).click();
      await second.locator(".calm-note").waitFor();
    };
    await park("Zanim zamknęłam tamtą kartę");

    await first.close();
    // No reload: the notice goes away by itself once the other tab is gone.
    await notice(second).waitFor({ state: "detached" });
    await park("Po zamknięciu tamtej karty");

    await second.reload();
    await passGate(second);
    await showsArea(second, "Myśli");
    await second.getByRole("heading", { name: "Na terapię", level: 2 }).waitFor();
    assert.equal(await notice(second).count(), 0);
    assert.deepEqual(await queryJournal(second, "SELECT body FROM thoughts ORDER BY rowid"), [
      { body: "Zanim zamknęłam tamtą kartę" },
      { body: "Po zamknięciu tamtej karty" },
    ]);
  } finally {
    await fresh.close();
  }
});

test("with reduced motion calm-in and transitions finish at once", async () => {
  const motion = async (reducedMotion) => {
    const context = await site.browser.newContext({ reducedMotion, viewport: { width: 1080, height: 780 } });
    try {
      const page = await open(context, "#mysli");
      await showsArea(page, "Myśli");
      return await page.evaluate(async () => {
        const entering = document.querySelector("main .calm-in");
        const style = getComputedStyle(entering);
        const item = getComputedStyle(document.querySelector(".side-nav button"));
        await Promise.all(document.getAnimations().map((animation) => animation.finished));
        return {
          name: style.animationName,
          animation: style.animationDuration,
          transition: item.transitionDuration,
          opacity: getComputedStyle(entering).opacity,
        };
      });
    } finally {
      await context.close();
    }
  };

  assert.deepEqual(await motion("no-preference"), {
    name: "calm-in",
    animation: "0.22s",
    transition: "0.15s",
    opacity: "1",
  });
  assert.deepEqual(await motion("reduce"), {
    name: "calm-in",
    animation: "0.001s",
    transition: "0.001s",
    opacity: "1",
  });
});

test("the theme follows the system scheme and the shell keeps its measures", async () => {
  const measure = async (colorScheme, viewport, fragment) => {
    const context = await site.browser.newContext({ colorScheme, viewport });
    try {
      const page = await open(context, fragment);
      await heading(page).waitFor();
      return await page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        const box = (selector) => document.querySelector(selector)?.getBoundingClientRect();
        const visible = (selector) => [...document.querySelectorAll(selector)].some((e) => e.checkVisibility());
        return {
          bg: root.getPropertyValue("--bg").trim(),
          accent: root.getPropertyValue("--accent").trim(),
          page: root.backgroundColor,
          ink: root.color,
          title: getComputedStyle(document.querySelector("h1")).fontSize,
          back: box(".back-link")?.height,
          side: visible(".side-nav") ? [box(".side-nav").width, box(".side-nav button").height] : null,
          bottom: visible(".bottom-nav") ? [box(".bottom-nav__bar").width, box(".bottom-nav button").height] : null,
        };
      });
    } finally {
      await context.close();
    }
  };

  assert.deepEqual(await measure("light", { width: 1080, height: 780 }, "#mysli"), {
    bg: "#f3ead9",
    accent: "#355840",
    page: "rgb(243, 234, 217)",
    ink: "rgb(48, 43, 33)",
    title: "32px",
    back: 44,
    side: [240, 44],
    bottom: null,
  });
  assert.deepEqual(await measure("dark", { width: 390, height: 844 }, "#wiadomosci"), {
    bg: "#142b20",
    accent: "#b3d8a9",
    page: "rgb(20, 43, 32)",
    ink: "rgb(239, 244, 233)",
    title: "32px",
    back: 44,
    side: null,
    bottom: [358, 56],
  });
});
