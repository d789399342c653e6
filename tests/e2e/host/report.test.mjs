// The doctor's report in the real host: "Zapisz jako PDF" on the History tab, the GTK save
// dialog answered with xdotool, and the PDF that WebKit printed read back with poppler.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerSaveDialog, cards, injectCards, REPORT_DIALOG } from "./cards.mjs";
import { homeWithDocuments, passGate, until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

let host;
let home;
let folder;

const dayBefore = (day, n) => new Date(Date.parse(`${day}T12:00:00Z`) - n * 86_400_000).toISOString().slice(0, 10);
const plain = { mood: 3, anxiety: 3, sleepHours: null, rescueMed: false, workout: false, walk: false, customTags: [], note: "" };

before(async () => {
  home = homeWithDocuments("stillwren-report-home-");
  folder = mkdtempSync(join(tmpdir(), "stillwren-report-"));
  host = await startHost({ configHome: home });
  await passGate(host);
  await injectCards(host);
  const today = await host.today();
  await cards(host, "saveEntry", today, { ...plain, mood: 4, anxiety: 1, sleepHours: 8, workout: true });
  await cards(host, "saveEntry", dayBefore(today, 1), {
    ...plain,
    mood: 2,
    anxiety: 5,
    sleepHours: 5,
    rescueMed: true,
    note: "Tajna notatka dnia",
  });
  await cards(host, "saveEntry", dayBefore(today, 3), { ...plain, sleepHours: 6.5, customTags: ["Joga"] });
  // An entry a month back stays out of the last 30 days.
  await cards(host, "saveEntry", dayBefore(today, 30), { ...plain, mood: 1 });
  await host.script(`location.hash = "#dzis"`);
  await host.click("//*[@role='tab' and normalize-space()='Historia']");
  await until(() => host.present(".report-card"), "the report card");
});
after(async () => {
  await host?.stop();
  for (const dir of [folder, home]) if (dir) rmSync(dir, { recursive: true, force: true });
});

const message = () => host.textOf(".report-card [role=status]");

test("Zapisz jako PDF prints the last 30 days to the chosen file, A4, figures and scale in words", async () => {
  const path = join(folder, "raport.pdf");
  await host.click("//button[normalize-space()='Zapisz jako PDF']");
  await answerSaveDialog(path, { title: REPORT_DIALOG });
  await until(async () => (await message()) === "Zapisano plik PDF.", "the saved message");
  assert.deepEqual(readdirSync(folder), ["raport.pdf"], "nothing left beside it");

  const info = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  assert.match(info, /Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/);
  assert.ok(Number(/Pages:\s+(\d+)/.exec(info)[1]) <= 2, info);

  const text = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
  const bare = (t) => t.replace(/\s+/g, "");
  for (const words of [
    "Raport dla lekarza",
    "(30 dni, wpisy w 3)",
    // days, mean, lowest, highest, median
    "Nastrój (1–5) 3 3,0 2 4 3",
    "Lęk (1–5) 3 3,0 1 5 3",
    "Sen (h) 3 6,5 h 5 h 8 h 6,5 h",
    "Lek doraźny: 1 dzień",
    "Trening: 1 dzień",
    "Spacer: 0 dni",
    "Joga: 1 dzień",
    "Nastrój: najczęściej 2–3, najniżej 2, najwyżej 4. (n = 3)",
    "4 dobrze",
    "1 nie było",
    "8 h",
  ])
    assert.ok(bare(text).includes(bare(words)), `the PDF lacks "${words}":\n${text}`);
  assert.ok(!bare(text).includes(bare("Tajna notatka")), "notes only when asked for");
  for (const screenWords of ["Eksportuj CSV", "Dołącz notatki"])
    assert.ok(!bare(text).includes(bare(screenWords)), `the PDF shows the screen's "${screenWords}"`);

  const shots = process.env.STILLWREN_SHOTS ?? folder;
  mkdirSync(shots, { recursive: true });
  execFileSync("pdftoppm", ["-png", "-r", "70", "-f", "1", "-l", "1", path, join(shots, "report-host")]);

  // The save dialog's grant was used by this print.
  const again = await host.invoke("print.pdf", { path });
  assert.equal(again.ok, false);
  assert.equal(again.code, "path_not_granted");
});

test("with Dołącz notatki the day notes are printed too", async () => {
  const path = join(folder, "z-notatkami.pdf");
  await host.click("//label[normalize-space()='Dołącz notatki']");
  await host.click("//button[normalize-space()='Zapisz jako PDF']");
  await answerSaveDialog(path, { title: REPORT_DIALOG });
  await until(() => existsSync(path) && message().then((m) => m === "Zapisano plik PDF."), "the saved report");
  const text = execFileSync("pdftotext", [path, "-"], { encoding: "utf8" });
  assert.ok(text.includes("Tajna notatka dnia"), text);
});

test("the host refuses to print to a path its dialog did not return", async () => {
  const path = join(folder, "inny.pdf");
  const reply = await host.invoke("print.pdf", { path });
  assert.equal(reply.ok, false);
  assert.equal(existsSync(path), false);
});
