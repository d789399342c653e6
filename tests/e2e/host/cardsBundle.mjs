// The export and reminder cards and the page operations behind them, bundled into one script
// that a test injects into the host's page through WebDriver. They then run on the host's own
// bridge and database, like the app's screens. Used until the real screens carry the cards.
import { readFileSync, readdirSync } from "node:fs";
import { resolve } from "node:path";
import { mergeConfig } from "vite";
import { buildTestPage } from "../shared/testPage.mjs";

const main = `import { render } from "preact";
import { fixJournalOwner, openJournal } from "../../store/journal";
import { saveEntry } from "../../checkin/entries/entries";
import { exportEntriesCsv } from "../../checkin/transfer/csv";
import { ExportCard } from "../../checkin/transfer/ExportCard";
import { lockNewMessage } from "../../messages/messages";
import { ReminderCard } from "../../messages/reminder/ReminderCard";
import { schedulerTick, startScheduler } from "../../messages/scheduler";

let stop = null;
window.cards = {
  mount() {
    const root = document.createElement("div");
    root.id = "e2e-cards";
    root.style.cssText = "position:fixed;inset:0;z-index:2147483647;overflow:auto;padding:24px;background:var(--bg, #fff)";
    document.body.append(root);
    render(<><ExportCard /><ReminderCard /></>, root);
  },
  fixOwner: () => fixJournalOwner(null),
  saveEntry: (day, input) => saveEntry(day, input).then(() => null),
  lockNewMessage: (recipient, body) => lockNewMessage(recipient, body),
  exportEntriesCsv: () => exportEntriesCsv(),
  schedulerTick: () => schedulerTick().then(() => null),
  startScheduler: () => {
    stop = startScheduler();
  },
  stopScheduler: () => stop?.(),
  select: async (sql, params) => (await openJournal()).select(sql, params),
  execute: async (sql, params) => (await openJournal()).execute(sql, params).then(() => null),
};
`;

// The host never loads the browser's database worker; leaving it out keeps the bundle one script.
const withoutBrowserJournal = {
  name: "without-browser-journal",
  enforce: "pre",
  resolveId(id, importer) {
    if (id === "./webDb" && importer?.endsWith("/store/journal.ts")) return "\0browser-journal";
    return null;
  },
  load(id) {
    return id === "\0browser-journal"
      ? "export function openWebDb() { throw new Error('not in the host'); }"
      : null;
  },
};

/** Builds the bundle; answers the script text and the style sheet text. */
export async function buildCardsBundle() {
  const out = await buildTestPage("e2e-host-cards", { "main.tsx": main }, (page, source) => {
    const config = mergeConfig(page, {
      plugins: [withoutBrowserJournal],
      build: {
        lib: { entry: resolve(source, "main.tsx"), formats: ["iife"], name: "stillwrenCards", fileName: () => "cards.js" },
      },
    });
    // One script (the library build does not split): the app's chunk names do not apply.
    delete config.build.rolldownOptions;
    return config;
  });
  const files = readdirSync(out);
  const css = files.filter((f) => f.endsWith(".css")).map((f) => readFileSync(resolve(out, f), "utf8"));
  return { script: readFileSync(resolve(out, "cards.js"), "utf8"), css: css.join("\n") };
}
