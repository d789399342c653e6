// "Raport dla lekarza" over ten years (3,650 entries) saved as a PDF by the real host: from the
// press of "Zapisz jako PDF" to the save dialog (reading and laying out the report), plus from
// the dialog's answer to the written file (WebKit printing it). The typing in the dialog is not counted.
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerSaveDialog, cards, injectCards, saveDialogOpen } from "../tests/e2e/host/cards.mjs";
import { homeWithDocuments, passGate, until } from "../tests/e2e/host/helpers.mjs";
import { startHost } from "../tests/e2e/host/webdriver.mjs";

const DAYS = 3650;
const home = homeWithDocuments("stillwren-bench-report-");
const folder = mkdtempSync(join(tmpdir(), "stillwren-bench-report-"));
const host = await startHost({ configHome: home });
try {
  await passGate(host);
  await injectCards(host);
  const last = await host.today();
  const first = new Date(Date.parse(`${last}T12:00:00Z`) - (DAYS - 1) * 86_400_000).toISOString().slice(0, 10);
  // In slices, each well inside WebDriver's script time limit.
  const SLICE = 150;
  for (let start = 0; start < DAYS; start += SLICE) {
    await host.call("POST", `${host.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        (async () => {
          const day = new Date(arguments[0] + "T12:00:00Z");
          day.setUTCDate(day.getUTCDate() + arguments[1]);
          for (let i = arguments[1]; i < arguments[2]; ++i) {
            await window.cards.saveEntry(day.toISOString().slice(0, 10), {
              mood: 1 + (i % 5), anxiety: 1 + ((i * 2) % 5), sleepHours: [4, 5, 6.5, 7, 8, 9, null][i % 7],
              rescueMed: i % 4 === 0, workout: i % 3 === 0, walk: i % 2 === 0,
              customTags: i % 2 === 0 ? ["joga"] : [], note: i % 3 === 0 ? "Dzień " + i : "" });
            day.setUTCDate(day.getUTCDate() + 1);
          }
        })().then(() => done(null), (e) => done(String(e)));`,
      args: [first, start, Math.min(DAYS, start + SLICE)],
    });
  }
  await host.script(`location.hash = "#dzis"`);
  await host.click("//*[@role='tab' and normalize-space()='Historia']");
  await until(() => host.present(".report-card"), "the report card");
  await host.click("//label[normalize-space()='Od … do …']");
  await host.fill("input[name=report-from]", first);
  await host.fill("input[name=report-to]", last);

  const runs = [];
  for (let run = 0; run < 3; ++run) {
    const path = join(folder, `raport-${run}.pdf`);
    const pressed = performance.now();
    await host.click("//button[normalize-space()='Zapisz jako PDF']");
    await until(() => saveDialogOpen(), "the save dialog");
    const laidOut = performance.now() - pressed;
    await answerSaveDialog(path);
    const answered = performance.now();
    await until(
      async () => (await host.textOf(".report-card [role=status]")) === "Zapisano plik PDF.",
      "the PDF",
      60_000,
    );
    runs.push({ laidOut, printed: performance.now() - answered, bytes: statSync(path).size });
  }
  for (const [i, r] of runs.entries())
    console.log(
      `report PDF, ${DAYS} entries over ten years, run ${i + 1}: ${(r.laidOut + r.printed).toFixed(0)} ms ` +
        `(read and laid out ${r.laidOut.toFixed(0)} ms, printed ${r.printed.toFixed(0)} ms, ${r.bytes} bytes)`,
    );
} finally {
  await host.stop();
  rmSync(folder, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
