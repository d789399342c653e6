// The page's own costs in Chromium on the built UI with ten years of entries (3,650 days):
// "Historia" → chart drawn, "Eksportuj CSV" → download handed over, "Zapisz" → "Zapisano",
// and the JS heap kept after leaving the history. `ROUNDS` sets the repetitions.
// `node bench/page.mjs [folder ...]` compares built pages side by side (default dist/).
import { launchWithFreshProfile } from "../tests/e2e/browser/chromium.mjs";
import { passGate, queryJournal } from "../tests/e2e/browser/helpers.mjs";
import { serve } from "../tests/e2e/browser/server.mjs";

// Clicks save and waits in the page for "Zapisano", as bench/ui.mjs does.
const timedSave = `new Promise((done) => {
  const saved = () => document.querySelector(".save-button")?.textContent.includes("Zapisano");
  const start = performance.now();
  const observer = new MutationObserver(() => {
    if (saved()) {
      observer.disconnect();
      done(performance.now() - start);
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  document.querySelector(".save-button").click();
})`;
const pickMood = (score) => `document.querySelector('input[name][value="${score}"]').click()`;

const ROUNDS = Number(process.env.ROUNDS ?? 20);
const ENTRIES = 3650;

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const tab = (name) =>
  `[...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === ${JSON.stringify(name)})`;

const openHistory = `(async () => {
  const start = performance.now();
  ${tab("Historia")}.click();
  await new Promise((drawn) => {
    const ready = () => document.querySelector(".mood-chart__line--mood")?.getAttribute("d");
    if (ready()) return drawn();
    const observer = new MutationObserver(() => ready() && (observer.disconnect(), drawn()));
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  // The chart counts as drawn once the frame that shows it has been produced.
  await new Promise((frame) => requestAnimationFrame(() => setTimeout(frame, 0)));
  return performance.now() - start;
})()`;

// The browser hands the file over when the page clicks its hidden download link.
const timedExport = `new Promise((done) => {
  const click = HTMLAnchorElement.prototype.click;
  const start = performance.now();
  HTMLAnchorElement.prototype.click = function () {
    HTMLAnchorElement.prototype.click = click;
    done(performance.now() - start);
    return click.call(this);
  };
  [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Eksportuj CSV")).click();
})`;

const seed = (today) => `
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${ENTRIES - 1})
INSERT INTO day_entries (id, day, mood, anxiety, sleep_hours, rescue_med, workout, walk, note, created_at, updated_at, custom_tags)
SELECT lower(hex(randomblob(16))), date('${today}', '-' || i || ' days'), 1 + i % 5, 1 + (i * 3) % 5,
  CASE WHEN i % 7 = 0 THEN NULL ELSE 5 + (i % 8) * 0.5 END, i % 3 = 0, i % 2, i % 4 = 0,
  CASE WHEN i % 3 = 0 THEN 'Spokojny dzień; spacer nad rzeką, "ciepło" – źle spałem… nr ' || i ELSE 'nr ' || i END,
  '2026-01-01T10:00:00.000Z', '2026-01-01T10:00:00.000Z',
  CASE WHEN i % 5 = 0 THEN '["joga","gotowanie"]' ELSE '[]' END
FROM n`;

const heapAfterGc = async (cdp) => {
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Runtime.getHeapUsage")).usedSize;
};

// Strings of the page's heap that come from the seeded notes ("… nr 123"), after a collection.
async function rowsKept(cdp) {
  await cdp.send("HeapProfiler.collectGarbage");
  let snapshot = "";
  const chunk = ({ chunk }) => (snapshot += chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", chunk);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", chunk);
  const { strings } = JSON.parse(snapshot);
  return strings.filter((s) => /(^| )nr \d+$/.test(s)).length;
}

// Each folder gets its own served origin (so its own browser journal) in one browser; the
// rounds alternate between them, so a busy machine weighs on every folder alike.
const dists = process.argv.length > 2 ? process.argv.slice(2) : ["dist"];
const browser = await launchWithFreshProfile();
const today = (() => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
})();

const runs = [];
for (const dist of dists) {
  const server = await serve(dist);
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1080, height: 780 });
  await page.goto(`${server.origin}/#dzis`);
  await passGate(page);
  await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
  await queryJournal(page, seed(today));
  await page.reload();
  await passGate(page);
  await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
  const cdp = await browser.context.newCDPSession(page);
  runs.push({ dist, server, page, cdp, opens: [], exports: [], saves: [], heapBefore: await heapAfterGc(cdp) });
}

for (let i = 0; i < ROUNDS; ++i) {
  for (const run of runs) {
    await run.page.bringToFront();
    run.opens.push(await run.page.evaluate(openHistory));
    run.exports.push(await run.page.evaluate(timedExport));
    await run.page.getByRole("status").filter({ hasText: "Zapisano plik CSV." }).waitFor();
    await run.page.evaluate(`${tab("Wpis")}.click()`);
  }
}
for (const run of runs) {
  await run.page.waitForTimeout(1200);
  run.heapAfter = await heapAfterGc(run.cdp);
  run.kept = await rowsKept(run.cdp);
  await run.page.getByRole("radio", { name: "nie było", exact: true }).click();
}
for (let i = 0; i < ROUNDS * 2; ++i) {
  for (const run of runs) {
    await run.page.bringToFront();
    await run.page.evaluate(pickMood(i % 2 ? 4 : 3));
    run.saves.push(await run.page.evaluate(timedSave));
  }
}

const ms = (list) => `${median(list).toFixed(1)} ms`;
for (const run of runs) {
  console.log(`page (${run.dist}), Chromium, ${ENTRIES} entries, medians over ${ROUNDS} alternating rounds:`);
  console.log(`  "Historia" → chart drawn (next frame): ${ms(run.opens)}`);
  console.log(`  "Eksportuj CSV" → download handed over: ${ms(run.exports)}`);
  console.log(`  "Zapisz" → "Zapisano" (${run.saves.length} saves): ${ms(run.saves)}`);
  console.log(
    `  JS heap kept after the history visits and exports, left: ${((run.heapAfter - run.heapBefore) / 1024).toFixed(0)} KB; ` +
      `seeded notes still in the heap: ${run.kept} (the wide Today screen lists 7 recent entries)`,
  );
}
await browser.close();
for (const run of runs) await run.server.close();
