// Page figures in Chromium on the built UI: "Zapisz" → "Zapisano" over 50 saves, and the
// history tab opened → chart drawn with 30 days of entries.
import { launchWithFreshProfile } from "../tests/e2e/browser/chromium.mjs";
import { passGate } from "../tests/e2e/browser/helpers.mjs";
import { serve } from "../tests/e2e/browser/server.mjs";

const pct = (list, q) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// Clicks save and waits in the page for "Zapisano"; the page clock times it.
// A mutation observer, not timers: the history run fakes the page's timers.
export const timedSave = `new Promise((done) => {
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

export const pickMood = (score) => `document.querySelector('input[name][value="${score}"]').click()`;

const server = await serve("dist");
const browser = await launchWithFreshProfile();
const page = await browser.context.newPage();
await page.setViewportSize({ width: 1080, height: 780 });
await page.goto(`${server.origin}/#dzis`);
await passGate(page);
await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
await page.getByRole("radio", { name: "nie było", exact: true }).click();
const saves = [];
for (let i = 0; i < 50; ++i) {
  await page.getByRole("radio", { name: i % 2 ? "4/5 · dobrze" : "3/5 · ok", exact: true }).click();
  saves.push(await page.evaluate(timedSave));
}
console.log(
  `browser: click "Zapisz" → "Zapisano" over 50 saves: p50 ${pct(saves, 0.5).toFixed(1)} ms, p99 ${pct(saves, 0.99).toFixed(1)} ms`,
);
await browser.close();

// Thirty days of entries, saved through the form with the page clock moved day by day.
const history = await launchWithFreshProfile();
const hp = await history.context.newPage();
await hp.setViewportSize({ width: 1080, height: 780 });
const first = new Date("2026-11-01T10:00:00");
await hp.clock.install({ time: first });
for (let d = 0; d < 30; ++d) {
  await hp.clock.setFixedTime(new Date(first.getTime() + d * 86_400_000));
  if (d === 0) await hp.goto(`${server.origin}/#dzis`);
  else await hp.reload();
  await passGate(hp);
  await hp.getByRole("radio", { name: "nie było", exact: true }).click();
  await hp.locator(".tag-add, .tag-own").first().waitFor();
  await hp
    .getByRole("radio", { name: `${(d % 5) + 1}/5`, exact: false })
    .first()
    .click();
  await hp.evaluate(timedSave);
}
const opens = [];
for (let i = 0; i < 20; ++i) {
  opens.push(
    await hp.evaluate(`(async () => {
      const tab = [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === "Historia");
      const start = performance.now();
      tab.click();
      await new Promise((drawn) => {
        const ready = () => document.querySelector(".mood-chart__line--mood")?.getAttribute("d");
        if (ready()) return drawn();
        const observer = new MutationObserver(() => ready() && (observer.disconnect(), drawn()));
        observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      });
      const took = performance.now() - start;
      [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === "Wpis").click();
      return took;
    })()`),
  );
}
console.log(`browser: "Historia" → chart drawn with 30 entries, 20 openings: p50 ${pct(opens, 0.5).toFixed(1)} ms`);
await history.close();
await server.close();
