// "Zapisz" → "Zapisano" in the real host window, over 50 saves.
import { startHost } from "../tests/e2e/host/webdriver.mjs";

const host = await startHost();
// The page opens on the sign-in gate; these figures are for the local journal.
for (let i = 0; i < 100 && !(await host.script(`return !!document.querySelector("button.gate-guest")`)); ++i)
  await new Promise((r) => setTimeout(r, 100));
await host.script(`document.querySelector("button.gate-guest").click()`);
await host.script(`location.hash = "#dzis"`);
for (let i = 0; i < 100 && !(await host.script(`return !!document.querySelector('input[aria-label="nie było"]')`)); ++i)
  await new Promise((r) => setTimeout(r, 100));
await host.script(`document.querySelector('input[aria-label="nie było"]').click()`);
const times = [];
for (let i = 0; i < 50; ++i) {
  await host.script(`document.querySelector('input[aria-label="${i % 2 ? "4/5 · dobrze" : "3/5 · ok"}"]').click()`);
  times.push(
    await host.call("POST", `${host.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        const saved = () => document.querySelector(".save-button")?.textContent.includes("Zapisano");
        const start = performance.now();
        const observer = new MutationObserver(() => saved() && (observer.disconnect(), done(performance.now() - start)));
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        document.querySelector(".save-button").click();`,
      args: [],
    }),
  );
}
await host.stop();
times.sort((a, b) => a - b);
console.log(
  `host: click "Zapisz" → "Zapisano" over 50 saves (page clock in whole ms): p50 ${Math.round(times[25])} ms, p99 ${Math.round(times[49])} ms`,
);
