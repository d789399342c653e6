// Builds a small test page with the app's build settings: the real export and reminder cards and
// the page operations behind them on the real browser journal (OPFS). It is generated in the build
// folder so that nothing of it reaches dist/, and it stays until the real screens carry the cards.
import { buildTestPage } from "../shared/testPage.mjs";

const html = `<!doctype html>
<html lang="pl">
  <head><meta charset="UTF-8" /><title>stillwren cards</title></head>
  <body><div id="cards"></div><script type="module" src="./main.tsx"></script></body>
</html>
`;

const main = `import { render } from "preact";
import "../../shell/theme.css";
import { fixJournalOwner, openJournal } from "../../store/journal";
import { saveEntry } from "../../checkin/entries/entries";
import { ExportCard } from "../../checkin/transfer/ExportCard";
import { lockNewMessage } from "../../messages/messages";
import { ReminderCard } from "../../messages/reminder/ReminderCard";
import { startScheduler } from "../../messages/scheduler";

fixJournalOwner(null);
let stop = null;
window.cards = {
  mount: () => render(<><ExportCard /><ReminderCard /></>, document.getElementById("cards")),
  saveEntry: (day, input) => saveEntry(day, input).then(() => null),
  lockNewMessage: (recipient, body) => lockNewMessage(recipient, body),
  select: async (sql, params) => (await openJournal()).select(sql, params),
  execute: async (sql, params) => (await openJournal()).execute(sql, params).then(() => null),
  startScheduler: () => {
    stop = startScheduler();
  },
  stopScheduler: () => stop?.(),
};
document.body.dataset.ready = "true";
`;

/** Builds the page into the build folder's <name> and answers its folder. */
export function buildCardsPage(name) {
  return buildTestPage(name, { "index.html": html, "main.tsx": main });
}
