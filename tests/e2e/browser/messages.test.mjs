// The Messages screen end to end: the built page in Chromium on Warsaw time, with the page's clock in hand.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedPage } from "./fixture.mjs";
import { passGate, queryJournal, warsaw } from "./helpers.mjs";

const UI = "dist";
const hourMs = 3_600_000;
const minuteMs = 60_000;
const dayMs = 24 * hourMs;
const site = servedPage(UI);

/**
 * A fresh browser context (its own journal) with the page's clock started at `start`.
 * `clipboard`: "granted" lets the page read back what it copied; "denied" makes every copy fail.
 */
async function openApp(t, start, { clipboard = "granted" } = {}) {
  const context = await site.browser.newContext({
    timezoneId: "Europe/Warsaw",
    viewport: { width: 1080, height: 780 },
  });
  t.after(() => context.close());
  if (clipboard === "granted") {
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.origin });
  }
  const page = await context.newPage();
  if (clipboard === "denied") {
    const cdp = await context.newCDPSession(page);
    const { targetInfo } = await cdp.send("Target.getTargetInfo");
    await cdp.send("Browser.setPermission", {
      permission: { name: "clipboard-write" },
      setting: "denied",
      origin: site.origin,
      browserContextId: targetInfo.browserContextId,
    });
  }
  await page.clock.install({ time: start });
  await page.goto(`${site.origin}/#wiadomosci`);
  // Without a session the gate asks first; the local journal is what these tests use.
  await passGate(page, page.getByRole("link", { name: "Ekran startowy" }));
  await screenLoaded(page);
  return page;
}

// The screen draws nothing until its list is read; the locked section is always there after.
async function screenLoaded(page) {
  await lockedSection(page).waitFor();
}

/** Leaves the area and comes back, so the screen is made afresh and reads its list again. */
async function revisit(page, hash = "#wiadomosci") {
  await page.evaluate(() => (location.hash = "#start"));
  await page.getByRole("heading", { name: "Wiadomości", level: 1 }).waitFor({ state: "detached" });
  await page.evaluate((hash) => (location.hash = hash), hash);
}

/** Moves the page's clock forward by `ms`; timers that were due fire once, at the end. */
async function advance(page, ms) {
  await page.clock.fastForward(ms);
}

/** Asks the journal until a row answers `done`; the screen shows nothing of background writes. */
async function rowWhen(page, sql, done) {
  for (;;) {
    const [row] = await queryJournal(page, sql);
    if (done(row)) return row;
  }
}

const recipientField = (page) => page.getByRole("textbox", { name: "Do kogo" });
const bodyField = (page) => page.getByRole("textbox", { name: "Treść" });
const lockButton = (page) => page.getByRole("button", { name: "Zamknij na 24 h" });
const unlockedSection = (page) => page.getByRole("region", { name: "Do otwarcia" });
const lockedSection = (page) => page.getByRole("region", { name: "Zamknięte wiadomości" });
const lockedRows = (page) => lockedSection(page).getByRole("listitem");
const card = (page, body) => unlockedSection(page).getByRole("listitem").filter({ hasText: body });

async function lockMessage(page, recipient, body) {
  const before = await lockedRows(page).count();
  await recipientField(page).fill(recipient);
  await bodyField(page).fill(body);
  await lockButton(page).click();
  await lockedRows(page).nth(before).waitFor();
}

async function countdowns(page) {
  return lockedSection(page).locator(".locked-countdown").allTextContents();
}

test("a locked message shows only a countdown, in hours and minutes", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T10:00"));
  assert.equal(await unlockedSection(page).count(), 0);
  assert.equal(await lockedSection(page).getByText("Brak zamkniętych wiadomości.").count(), 1);
  assert.equal(await page.getByText("Nic nie wyślemy za Ciebie.").count(), 1);

  await lockMessage(page, "  Ania ", "Nie mogę już tak.\nMusimy pogadać.");
  assert.equal(await recipientField(page).inputValue(), "");
  assert.equal(await bodyField(page).inputValue(), "");
  assert.equal(await lockedSection(page).getByText("Wiadomość zamknięta").count(), 1);
  assert.deepEqual(await countdowns(page), ["Otworzy się za 24 h"]);
  // Neither the recipient nor the body of a locked message is shown anywhere.
  assert.equal(await page.getByText("Ania").count(), 0);
  assert.equal(await page.getByText("Musimy pogadać").count(), 0);
  const [first] = await queryJournal(page, "SELECT recipient, body, unlock_at FROM messages");
  assert.equal(first.recipient, "Ania");
  assert.equal(first.body, "Nie mogę już tak.\nMusimy pogadać.");
  const unlockAt = Date.parse(first.unlock_at);

  // From here the clock stands still between steps; a jump makes the screen's clock step once.
  await page.clock.pauseAt(unlockAt - 22.5 * hourMs);
  assert.deepEqual(await countdowns(page), ["Otworzy się za 22 h 30 min"]);
  await lockMessage(page, "", "Druga");
  assert.deepEqual(await countdowns(page), ["Otworzy się za 22 h 30 min", "Otworzy się za 24 h"]);
  await page.clock.fastForward(22.5 * hourMs - 5 * minuteMs);
  assert.deepEqual(await countdowns(page), ["Otworzy się za 5 min", "Otworzy się za 1 h 35 min"]);
  await page.clock.fastForward(4.5 * minuteMs);
  assert.deepEqual(await countdowns(page), ["Otworzy się za mniej niż minuta", "Otworzy się za 1 h 30 min"]);
});

test("a message moves to the unlocked list at the first clock step after its unlock", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T10:00"));
  await lockMessage(page, "", "Już czas");
  const [{ unlock_at }] = await queryJournal(page, "SELECT unlock_at FROM messages");
  const unlockAt = Date.parse(unlock_at);

  // The screen's clock steps 20 s before the unlock, and next 30 s later.
  await page.clock.pauseAt(unlockAt - 20_000);
  assert.deepEqual(await countdowns(page), ["Otworzy się za mniej niż minuta"]);

  // 5 s after the unlock: no step yet, so the message is still shown locked,
  // also when locking another message reloads the list (a reload leaves the clock alone).
  await page.clock.runFor(25_000);
  assert.equal(await page.evaluate(() => Date.now()), unlockAt + 5_000);
  assert.deepEqual(await countdowns(page), ["Otworzy się za mniej niż minuta"]);
  await lockMessage(page, "", "Następna");
  assert.deepEqual(await countdowns(page), ["Otworzy się za mniej niż minuta", "Otworzy się za 24 h"]);
  assert.equal(await unlockedSection(page).count(), 0);

  await page.clock.runFor(5_000);
  await card(page, "Już czas").waitFor();
  assert.deepEqual(await countdowns(page), ["Otworzy się za 23 h 59 min"]);
  // No recipient: the first line stands alone.
  assert.equal(await card(page, "Już czas").locator(".unlocked-meta").textContent(), "Minęły 24 godziny");
});

test("copying marks the message sent only when the clipboard took the text", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T10:00"));
  await lockMessage(page, "Mama", "Dziękuję za wczoraj.");
  await advance(page, dayMs + hourMs);
  const message = card(page, "Dziękuję za wczoraj.");
  await message.waitFor();
  assert.equal(await message.locator(".unlocked-meta").textContent(), "Minęły 24 godziny · do: Mama");
  assert.deepEqual(await message.getByRole("button").allTextContents(), [
    "Kopiuj, wyślę ręcznie",
    "Odłóż o 24 h",
    "Na terapię",
    "Usuń",
  ]);

  await message.getByRole("button", { name: "Kopiuj, wyślę ręcznie" }).click();
  await message.getByText("Skopiowane. Wyślij, tylko jeśli nadal tego chcesz.").waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "Dziękuję za wczoraj.");
  const { sent_at: firstSent } = await rowWhen(page, "SELECT sent_at FROM messages", (row) => row.sent_at !== null);

  // Copied again later: still listed with its buttons, the first marking kept.
  await advance(page, hourMs);
  await message.getByRole("button", { name: "Kopiuj, wyślę ręcznie" }).click();
  await message.getByText("Skopiowane. Wyślij, tylko jeśli nadal tego chcesz.").waitFor();
  const updated = await rowWhen(page, "SELECT sent_at, updated_at FROM messages", (row) => row.updated_at > firstSent);
  assert.equal(updated.sent_at, firstSent);
  assert.equal(await message.getByRole("button", { name: "Kopiuj, wyślę ręcznie" }).count(), 1);

  const refused = await openApp(t, warsaw("2025-03-10T10:00"), { clipboard: "denied" });
  await lockMessage(refused, "", "Nie wyjdzie");
  await advance(refused, dayMs + hourMs);
  const failed = card(refused, "Nie wyjdzie");
  await failed.getByRole("button", { name: "Kopiuj, wyślę ręcznie" }).click();
  await failed.getByText("Nie udało się skopiować — zaznacz tekst i skopiuj ręcznie.").waitFor();
  assert.deepEqual(await queryJournal(refused, "SELECT sent_at FROM messages"), [{ sent_at: null }]);
});

test("locking again for 24 hours, putting on the therapy list once, deleting after a question", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T10:00"));
  await lockMessage(page, "", "Odłóż mnie");
  await lockMessage(page, "", "Na terapię z tym");
  await lockMessage(page, "", "Do kosza");
  await advance(page, dayMs + hourMs);
  await card(page, "Do kosza").waitFor();
  assert.deepEqual(await unlockedSection(page).locator(".unlocked-body").allTextContents(), [
    "Odłóż mnie",
    "Na terapię z tym",
    "Do kosza",
  ]);

  // Relock: back among the locked ones, for a full 24 hours from now, to be announced again.
  await card(page, "Odłóż mnie").getByRole("button", { name: "Odłóż o 24 h" }).click();
  await card(page, "Odłóż mnie").waitFor({ state: "detached" });
  assert.deepEqual(await countdowns(page), ["Otworzy się za 24 h"]);
  const [relocked] = await queryJournal(page, "SELECT unlock_at, notified_at FROM messages WHERE body = 'Odłóż mnie'");
  assert.equal(relocked.notified_at, null);
  assert.ok(Date.parse(relocked.unlock_at) > Date.parse("2025-03-12T10:00:00+01:00"));

  // Therapy, with the message's id as the thought's id.
  const therapy = card(page, "Na terapię z tym");
  await therapy.getByRole("button", { name: "Na terapię" }).click();
  const added = therapy.getByRole("button", { name: "Dodano na terapię" });
  await added.waitFor();
  assert.equal(await added.isDisabled(), true);
  const [{ id }] = await queryJournal(page, "SELECT id FROM messages WHERE body = 'Na terapię z tym'");
  assert.deepEqual(await queryJournal(page, "SELECT id, body, status FROM thoughts"), [
    { id, body: "Na terapię z tym", status: "therapy" },
  ]);
  // The message itself stays where it was.
  assert.equal(await card(page, "Na terapię z tym").count(), 1);

  // After reopening, pressed again: success again, and still one thought.
  await revisit(page);
  await screenLoaded(page);
  await card(page, "Na terapię z tym").getByRole("button", { name: "Na terapię" }).click();
  await card(page, "Na terapię z tym").getByRole("button", { name: "Dodano na terapię" }).waitFor();
  assert.deepEqual(await queryJournal(page, "SELECT COUNT(*) AS n FROM thoughts"), [{ n: 1 }]);
  await revisit(page, "#mysli");
  const therapyList = page.getByRole("region", { name: "Na terapię" });
  await therapyList.getByRole("listitem").first().waitFor();
  assert.deepEqual(await therapyList.locator(".thought-body").allTextContents(), ["Na terapię z tym"]);
  await page.evaluate(() => (location.hash = "#wiadomosci"));
  await screenLoaded(page);

  // Delete: a question first; "Zostaw" goes back, the second "Usuń" deletes.
  const doomed = card(page, "Do kosza");
  await doomed.getByRole("button", { name: "Usuń" }).click();
  await doomed.getByText("Usunąć tę wiadomość?").waitFor();
  assert.deepEqual(await doomed.getByRole("button").allTextContents(), ["Zostaw", "Usuń"]);
  await doomed.getByRole("button", { name: "Zostaw" }).click();
  await doomed.getByRole("button", { name: "Kopiuj, wyślę ręcznie" }).waitFor();
  assert.equal(await doomed.getByText("Usunąć tę wiadomość?").count(), 0);
  await doomed.getByRole("button", { name: "Usuń" }).click();
  await doomed.getByRole("button", { name: "Usuń" }).click();
  await card(page, "Do kosza").waitFor({ state: "detached" });
  const [removed] = await queryJournal(page, "SELECT deleted_at FROM messages WHERE body = 'Do kosza'");
  assert.notEqual(removed.deleted_at, null);

  await revisit(page);
  await screenLoaded(page);
  assert.deepEqual(await unlockedSection(page).locator(".unlocked-body").allTextContents(), ["Na terapię z tym"]);
  const [countdown] = await countdowns(page);
  assert.match(countdown, /^Otworzy się za 23 h 5\d min$/);
});

test("an empty or white-space body keeps the lock disabled; the fields hold 120 and 8,000 characters", async (t) => {
  const page = await openApp(t, warsaw("2025-03-10T10:00"));
  assert.equal(await lockButton(page).isDisabled(), true);
  await recipientField(page).fill("Ktoś");
  assert.equal(await lockButton(page).isDisabled(), true);
  await bodyField(page).fill(" \n\t\u00a0 ");
  assert.equal(await lockButton(page).isDisabled(), true);
  await recipientField(page).press("Enter");
  assert.deepEqual(await queryJournal(page, "SELECT COUNT(*) AS n FROM messages"), [{ n: 0 }]);

  await recipientField(page).fill("r".repeat(121));
  assert.equal((await recipientField(page).inputValue()).length, 120);
  await bodyField(page).fill("ż".repeat(8001));
  assert.equal((await bodyField(page).inputValue()).length, 8000);
  await lockButton(page).click();
  await lockedRows(page).first().waitFor();
  assert.deepEqual(await queryJournal(page, "SELECT length(recipient) AS r, length(body) AS b FROM messages"), [
    { r: 120, b: 8000 },
  ]);
});
