// CSV import of ten years (3,650 entries) through the browser worker (OPFS): reading and
// comparing the file with the journal, then its one write. Three decades, one after another,
// so each run adds all of its days to a journal that already holds the earlier ones.
import { launchWithFreshProfile } from "../tests/e2e/browser/chromium.mjs";
import { serve } from "../tests/e2e/browser/server.mjs";
import { inBuild } from "../tests/e2e/shared/build.mjs";

const HEADER = "data;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi";
const DAYS = 3650;

/** Ten years from 1 January of `year`, as the export writes them: notes with separators and line breaks, tags. */
function tenYears(year) {
  const lines = [HEADER];
  const day = new Date(Date.UTC(year, 0, 1));
  for (let i = 0; i < DAYS; ++i) {
    const note =
      i % 3 === 0 ? `"Dzień ${i}; spokojny, ""dobry""\r\nwieczorem spacer"` : i % 3 === 1 ? `Zwykły dzień ${i}` : "";
    const tags = i % 2 === 0 ? "joga, basen" : "";
    const sleep = ["4", "5", "6,5", "7", "8", "9", ""][i % 7];
    const flag = (n) => (i % n === 0 ? "tak" : "nie");
    lines.push(
      [
        day.toISOString().slice(0, 10),
        1 + (i % 5),
        1 + ((i * 2) % 5),
        sleep,
        flag(4),
        flag(3),
        flag(2),
        note,
        tags,
      ].join(";"),
    );
    day.setUTCDate(day.getUTCDate() + 1);
  }
  return "\uFEFF" + lines.map((line) => `${line}\r\n`).join("");
}

const server = await serve(inBuild("harness"));
const browser = await launchWithFreshProfile();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForSelector("body[data-ready=true]", { state: "attached" });
  // Opening the journal (worker, WebAssembly, storage pool) is start-up, not import.
  const opened = await page.evaluate(() => window.harness.open());
  if (!opened.ok) throw new Error(opened.error);
  for (const year of [1990, 2000, 2010]) {
    const text = tenYears(year);
    const outcome = await page.evaluate((t) => window.harness.timeImport(t), text);
    if (!outcome.ok) throw new Error(outcome.error);
    const { prepare, write, added } = outcome.value;
    console.log(
      `CSV import of ten years from ${year} (${added} entries, ${(text.length / 1024).toFixed(0)} KiB) through the browser worker: ` +
        `read and compare ${prepare.toFixed(1)} ms, write ${write.toFixed(1)} ms, total ${(prepare + write).toFixed(1)} ms`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
