// The Thoughts screen end to end: the built page in Chromium on Warsaw time, with the page's clock in hand.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedPage } from "./fixture.mjs";
import { passGate, queryJournal, warsaw } from "./helpers.mjs";

const UI = "dist";
const site = servedPage(UI);

/** A fresh browser context (its own journal) with the page's clock started at `start`. */
async function openApp(t, start, { width = 1080, height = 780, initScript } = {}) {
  const context = await site.browser.newContext({ timezoneId: "Europe/Warsaw", viewport: { width, height } });
  t.after(() => context.close());
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  await page.clock.install({ time: start });
  await page.goto(`${site.origin}/#mysli`);
  // Without a session the gate asks first; the local journal is what these tests use.
  await passGate(page, page.getByRole("link", { name: "Ekran startowy" }));
  await screenLoaded(page);
  return page;
}

// The therapy list is drawn only once loaded, and it is asked for after the review list.
async function screenLoaded(page) {
  await page.getByRole("heading", { name: "Na terapię", level: 2, includeHidden: true }).waitFor({ state: "attached" });
}

/** Leaves the area and comes back, so the screen is made afresh and reads its lists again. */
async function revisit(page) {
  await page.evaluate(() => (location.hash = "#start"));
  await page.getByRole("heading", { name: "Myśli", exact: true, level: 1 }).waitFor({ state: "detached" });
  await page.evaluate(() => (location.hash = "#mysli"));
  await screenLoaded(page);
}

/** Moves the page's clock forward to `moment`; timers that were due fire once. */
async function advanceTo(page, moment) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.fastForward(moment.getTime() - now);
}

const field = (page) => page.getByRole("textbox", { name: "Co krąży w głowie?" });
const parkButton = (page) => page.getByRole("button", { name: "Odłóż do jutra" });
const formTherapyButton = (page) => page.locator("form").getByRole("button", { name: "Na terapię" });
// Hidden blocks are found too, so that their visibility can be asked.
const reviewCard = (page) => page.getByRole("region", { name: "Odłożone myśli", includeHidden: true });
const therapyCard = (page) => page.getByRole("region", { name: "Na terapię", includeHidden: true });
const reviewItem = (page, body) => reviewCard(page).getByRole("listitem").filter({ hasText: body });
const therapyItem = (page, body) => therapyCard(page).getByRole("listitem").filter({ hasText: body });
const calmNote = (page) => page.locator(".calm-note");

async function park(page, body) {
  await field(page).fill(body);
  await parkButton(page).click();
  await calmNote(page).waitFor();
}

async function listBodies(list) {
  return list.getByRole("listitem").locator(".thought-body").allTextContents();
}

test("parking at 01:00 comes back this morning, at 21:00 tomorrow", async (t) => {
  const night = await openApp(t, warsaw("2025-03-11T01:00"));
  await park(night, "  Czy zamknęłam drzwi?\n");
  assert.equal(await calmNote(night).textContent(), "Odłożone. Wróci dziś o 6:00 — do tego czasu możesz to zostawić.");
  assert.equal(await field(night).inputValue(), "");
  assert.equal(await parkButton(night).isDisabled(), true);
  // Not due yet, so not on the review list.
  assert.equal(await reviewCard(night).getByText("Brak odłożonych myśli do przejrzenia.").count(), 1);
  assert.deepEqual(await queryJournal(night, "SELECT body, status, visible_from FROM thoughts"), [
    { body: "Czy zamknęłam drzwi?", status: "parked", visible_from: "2025-03-11T05:00:00.000Z" },
  ]);
  // Any edit takes the confirmation away.
  await field(night).pressSequentially("a");
  await calmNote(night).waitFor({ state: "detached" });

  const evening = await openApp(t, warsaw("2025-03-10T21:00"));
  await park(evening, "Rozmowa z szefem");
  assert.equal(
    await calmNote(evening).textContent(),
    "Odłożone. Wróci jutro o 6:00 — do tego czasu możesz to zostawić.",
  );
});

// Holds the journal's writes to the thoughts table until the test lets them go: a slow save.
function holdThoughtWrites() {
  const Native = window.Worker;
  const held = [];
  window.__heldWrites = () => held.length;
  window.__releaseWrites = () => held.splice(0).forEach((send) => send());
  window.Worker = class extends Native {
    postMessage(message, ...rest) {
      if (/INSERT INTO thoughts/.test(message?.sql ?? "")) held.push(() => super.postMessage(message, ...rest));
      else super.postMessage(message, ...rest);
    }
  };
}

test("text typed while a thought is being parked or put on the therapy list stays in the field", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T21:00"), { initScript: holdThoughtWrites });

  await field(page).fill("Rozmowa z szefem");
  await parkButton(page).click();
  await page.waitForFunction(() => window.__heldWrites() === 1);
  await field(page).press("End");
  await field(page).pressSequentially(" i jeszcze mama");
  await page.evaluate(() => window.__releaseWrites());
  await calmNote(page).waitFor();
  assert.equal(await field(page).inputValue(), "Rozmowa z szefem i jeszcze mama");
  assert.deepEqual(await queryJournal(page, "SELECT body FROM thoughts"), [{ body: "Rozmowa z szefem" }]);

  await field(page).fill("Na sesję");
  await formTherapyButton(page).click();
  await page.waitForFunction(() => window.__heldWrites() === 1);
  await field(page).fill("Coś zupełnie innego");
  await page.evaluate(() => window.__releaseWrites());
  await page.getByRole("status").filter({ hasText: "Dodano na terapię." }).waitFor();
  assert.equal(await field(page).inputValue(), "Coś zupełnie innego");

  // Untouched while the call ran, the field is cleared as before.
  await parkButton(page).click();
  await page.waitForFunction(() => window.__heldWrites() === 1);
  await page.evaluate(() => window.__releaseWrites());
  await calmNote(page).waitFor();
  assert.equal(await field(page).inputValue(), "");
  assert.deepEqual(await queryJournal(page, "SELECT body, status FROM thoughts ORDER BY rowid"), [
    { body: "Rozmowa z szefem", status: "parked" },
    { body: "Na sesję", status: "therapy" },
    { body: "Coś zupełnie innego", status: "parked" },
  ]);
});

test("a thought due at 06:00 is listed at the next visit, not while the screen stays open", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T21:00"));
  await park(page, "Myśl na rano");

  await advanceTo(page, warsaw("2025-03-11T05:59"));
  await revisit(page);
  assert.equal(await reviewCard(page).getByText("Brak odłożonych myśli do przejrzenia.").count(), 1);

  // Past 06:00 with the screen still open: nothing is refreshed by time.
  await advanceTo(page, warsaw("2025-03-11T06:00"));
  assert.equal(await reviewCard(page).getByText("Brak odłożonych myśli do przejrzenia.").count(), 1);

  await revisit(page);
  const item = reviewItem(page, "Myśl na rano");
  await item.waitFor();
  assert.equal(await item.locator(".thought-time").textContent(), "wczoraj, 21:00");
  assert.deepEqual(await item.getByRole("button").allTextContents(), ["Nadal ważne", "Już nie", "Na terapię"]);
});

test("the three review decisions, and the therapy list until discussed", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T21:00"));
  for (const body of ["Pierwsza", "Druga", "Trzecia"]) await park(page, body);

  // Straight onto the therapy list from the form, an hour later.
  await advanceTo(page, warsaw("2025-03-10T22:00"));
  await field(page).fill("Z formularza");
  await formTherapyButton(page).click();
  const status = page.getByRole("status").filter({ hasText: "Dodano na terapię." });
  await status.waitFor();
  assert.equal(await field(page).inputValue(), "");
  await therapyItem(page, "Z formularza").waitFor();
  await field(page).pressSequentially("x");
  await status.waitFor({ state: "detached" });
  await field(page).fill("");

  await advanceTo(page, warsaw("2025-03-11T06:00"));
  await revisit(page);
  await reviewItem(page, "Pierwsza").waitFor();
  assert.deepEqual(await listBodies(reviewCard(page)), ["Pierwsza", "Druga", "Trzecia"]);

  const decide = async (body, label) => {
    await reviewItem(page, body).getByRole("button", { name: label }).click();
    await reviewItem(page, body).waitFor({ state: "detached" });
  };
  await decide("Pierwsza", "Nadal ważne");
  await decide("Druga", "Już nie");
  await decide("Trzecia", "Na terapię");
  await reviewCard(page).getByText("Brak odłożonych myśli do przejrzenia.").waitFor();

  // Placed by its creation time, before the one added later from the form.
  await therapyItem(page, "Trzecia").waitFor();
  assert.deepEqual(await listBodies(therapyCard(page)), ["Trzecia", "Z formularza"]);

  await therapyItem(page, "Z formularza").getByRole("button", { name: "Omówione" }).click();
  await therapyItem(page, "Z formularza").waitFor({ state: "detached" });

  const rows = await queryJournal(
    page,
    "SELECT body, status, reviewed_at IS NOT NULL AS reviewed FROM thoughts ORDER BY created_at",
  );
  assert.deepEqual(rows, [
    { body: "Pierwsza", status: "important", reviewed: 1 },
    { body: "Druga", status: "let_go", reviewed: 1 },
    { body: "Trzecia", status: "therapy", reviewed: 1 },
    { body: "Z formularza", status: "discussed", reviewed: 1 },
  ]);

  await revisit(page);
  assert.deepEqual(await listBodies(therapyCard(page)), ["Trzecia"]);
  assert.equal(await reviewCard(page).getByText("Brak odłożonych myśli do przejrzenia.").count(), 1);
});

test("white space alone keeps both buttons disabled; the text holds 4,000 characters", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T12:00"));
  assert.equal(await parkButton(page).isDisabled(), true);
  assert.equal(await formTherapyButton(page).isDisabled(), true);
  await field(page).fill("  \n\t \u00a0\n ");
  assert.equal(await parkButton(page).isDisabled(), true);
  assert.equal(await formTherapyButton(page).isDisabled(), true);
  // Enter in the form's text area makes a line, and the submit button refuses.
  await field(page).press("Enter");
  assert.equal(await queryJournal(page, "SELECT COUNT(*) AS n FROM thoughts").then((r) => r[0].n), 0);

  await field(page).fill("ą".repeat(4001));
  assert.equal((await field(page).inputValue()).length, 4000);
  assert.equal(await parkButton(page).isEnabled(), true);
  await parkButton(page).click();
  await calmNote(page).waitFor();
  assert.deepEqual(await queryJournal(page, "SELECT length(body) AS n FROM thoughts"), [{ n: 4000 }]);
});

test("below 1024 px the switch shows the therapy list alone and keeps the typed text", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T12:00"), { width: 390, height: 844 });
  const tabs = page.getByRole("tablist");
  assert.deepEqual(await tabs.getByRole("tab").allTextContents(), ["Odłóż", "Na terapię"]);
  assert.equal(await therapyCard(page).isVisible(), false);
  await field(page).fill("Zostaje w polu");

  await tabs.getByRole("tab", { name: "Na terapię" }).click();
  await therapyCard(page).waitFor();
  assert.equal(await field(page).isVisible(), false);
  assert.equal(await reviewCard(page).isVisible(), false);
  assert.equal(await page.getByText("Odłóż to, co krąży. Wróci jutro rano.").isVisible(), true);
  assert.equal(await tabs.isVisible(), true);

  await tabs.getByRole("tab", { name: "Odłóż" }).click();
  await field(page).waitFor();
  assert.equal(await field(page).inputValue(), "Zostaje w polu");
  assert.equal(await reviewCard(page).isVisible(), true);

  // Wide again: both columns, no switch.
  await page.setViewportSize({ width: 1080, height: 780 });
  await tabs.waitFor({ state: "detached" });
  assert.equal(await therapyCard(page).isVisible(), true);
  assert.equal(await field(page).inputValue(), "Zostaje w polu");
});
