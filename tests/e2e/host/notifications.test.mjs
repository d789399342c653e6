// Notifications from the real host to a stand-in notification server on the private session bus:
// the host operation itself, the reminder turned on through the card, and the scheduler's passes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { cards, injectCards, typeInWindow } from "./cards.mjs";
import { until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

// Every notification names the desktop entry and carries its icon.
const fromDesktopEntry = { app_icon: "com.stillwren.client", desktop_entry: "com.stillwren.client" };
const REMINDER = "Jak minął dzień? Krótki wpis, jeśli masz chwilę.";
const ONE = "Minęły 24 godziny. Wiadomość czeka na Twoją decyzję.";
const MANY = "Minęły 24 godziny. Wiadomości czekają na Twoją decyzję.";

let host;
let server;
let folder;
let record;

function startServer() {
  const child = spawn("/usr/bin/python3", [new URL("./fake_notifications.py", import.meta.url).pathname, record], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((done, fail) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("ready")) done(child);
      else if (out.includes("cannot own")) fail(new Error(out.trim()));
    });
    child.once("exit", (code) => fail(new Error(`the notification server ended (${code}): ${out}`)));
  });
}

const shown = () =>
  existsSync(record)
    ? readFileSync(record, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line))
    : [];

const setting = async (key) =>
  (await cards(host, "select", "SELECT value FROM settings WHERE key = $1", [key]))[0]?.value ?? null;

/** A message unlocked a minute ago, stored with the catalogue's own statement. */
function unlockedMessage(host, body) {
  const unlock = new Date(Date.now() - 60_000).toISOString();
  const created = new Date(Date.now() - 86_460_000).toISOString();
  return cards(
    host,
    "execute",
    "INSERT INTO messages (id, recipient, body, unlock_at, created_at, updated_at, dirty) VALUES ($1, $2, $3, $4, $5, $5, 1)",
    [crypto.randomUUID(), "", body, unlock, created],
  );
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "stillwren-notify-"));
  record = join(folder, "notifications.jsonl");
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error("run under dbus-run-session (tests/e2e/host/run does)");
  server = await startServer();
  host = await startHost();
  await injectCards(host);
  await cards(host, "mount");
});
after(async () => {
  await cards(host, "stopScheduler").catch(() => {});
  await host?.stop();
  server?.kill("SIGTERM");
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("notification.notify reaches the notification server as stillwren with the title and body", async () => {
  assert.deepEqual(await host.invoke("notification.notify", { title: "stillwren", body: "próba: zażółć" }), {
    ok: true,
    result: null,
  });
  await until(() => shown().length === 1, "the notification");
  assert.deepEqual(shown(), [{ app_name: "stillwren", ...fromDesktopEntry, summary: "stillwren", body: "próba: zażółć" }]);
});

test("the reminder card turns the reminder on with the host's permission and saves a new time", async () => {
  // The card draws itself once the stored settings are read.
  await until(() => host.present("#e2e-cards [role=switch]"), "the card");
  assert.equal(await host.script(`return document.querySelector("#e2e-cards [role=switch]").getAttribute("aria-checked")`), "false");
  await host.click("//button[@role='switch']");
  await until(async () => (await setting("reminder_enabled")) === "1", "the reminder to be stored on");
  assert.equal(await setting("reminder_time"), "21:00");
  assert.equal(await host.script(`return document.querySelector("#e2e-cards [role=switch]").getAttribute("aria-checked")`), "true");

  // Due from midnight on, so the scheduler's first pass shows it whatever the time of day.
  await host.fill("#e2e-cards .reminder-card__time", "00:00", "change");
  await until(async () => (await setting("reminder_time")) === "00:00", "the new time");
  assert.equal(await setting("reminder_enabled"), "1");
});

test("a reminder time typed as 19:30 in the window is stored as 19:30", async () => {
  // Typed on the window's real keyboard, Enter to take it; then back to midnight for the scheduler's test.
  for (const time of ["19:30", "00:00"]) {
    await host.click("//label[text()='Godzina']/following-sibling::input");
    typeInWindow(time);
    await until(async () => (await setting("reminder_time")) === time, `the time ${time}`, 5000).catch(async (error) => {
      const shown = await host.script(`return document.querySelector("#e2e-cards input").value`);
      throw new Error(`${error.message}; the field shows ${shown}, stored ${await setting("reminder_time")}`);
    });
  }
});

test("the scheduler's first pass shows the evening reminder once and records the day", async () => {
  const before = shown().length;
  await cards(host, "startScheduler");
  await until(() => shown().length === before + 1, "the reminder");
  assert.deepEqual(shown().at(-1), { app_name: "stillwren", ...fromDesktopEntry, summary: "stillwren", body: REMINDER });
  assert.equal(await setting("reminder_last_day"), await host.today());
  await cards(host, "stopScheduler");

  // Another pass the same day: nothing more.
  await cards(host, "schedulerTick");
  assert.equal(shown().length, before + 1);
});

test("one unlocked message gives the singular body, three give one notification with the plural", async () => {
  const before = shown().length;
  await unlockedMessage(host, "Przepraszam.");
  await cards(host, "schedulerTick");
  await until(() => shown().length === before + 1, "the message notification");
  assert.equal(shown().at(-1).body, ONE);

  for (const body of ["jeden", "dwa", "trzy"]) await unlockedMessage(host, body);
  await cards(host, "schedulerTick");
  await until(() => shown().length === before + 2, "the messages notification");
  assert.deepEqual(shown().at(-1), { app_name: "stillwren", ...fromDesktopEntry, summary: "stillwren", body: MANY });

  // Announced once: the next pass shows nothing.
  await cards(host, "schedulerTick");
  assert.equal(shown().length, before + 2);
  assert.deepEqual(await cards(host, "select", "SELECT COUNT(*) AS n FROM messages WHERE notified_at IS NULL"), [{ n: 0 }]);
});
