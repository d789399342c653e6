// Helpers for driving the export and reminder cards inside the real host: the injected cards
// and the GTK save and open dialogs answered with xdotool.
import { buildCardsBundle } from "./cardsBundle.mjs";
import { sleep, until, windowsNamed, xdotool } from "./helpers.mjs";

let bundle;

/** Injects the cards' bundle into the host's page and fixes the local journal there. */
export async function injectCards(host) {
  bundle ??= await buildCardsBundle();
  const ready = await host.script(
    `${bundle.script}
    const style = document.createElement("style");
    style.textContent = arguments[0];
    document.head.append(style);
    window.cards.fixOwner();
    return typeof window.cards.mount;`,
    [bundle.css],
  );
  if (ready !== "function") throw new Error("the cards did not load in the host's page");
}

/** Runs window.cards[name](...args) in the page; resolves to its value or throws its error text. */
export async function cards(host, name, ...args) {
  const outcome = await host.call("POST", `${host.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      Promise.resolve()
        .then(() => window.cards[arguments[0]](...arguments[1]))
        .then((value) => done({ ok: true, value: value === undefined ? null : value }),
              (e) => done({ ok: false, error: String(e && e.message || e) }));`,
    args: [name, args],
  });
  if (!outcome.ok) throw new Error(`${name}: ${outcome.error}`);
  return outcome.value;
}

// Each save dialog has its own title: the export's, the backup's, the report's, and the plain one.
export const CSV_DIALOG = "Zapisz plik CSV";
export const BACKUP_DIALOG = "Zapisz kopię dziennika";
export const REPORT_DIALOG = "Zapisz raport dla lekarza";
const DIALOG = `(Zapisz plik|${CSV_DIALOG}|${BACKUP_DIALOG}|${REPORT_DIALOG})`;

export const saveDialogOpen = () => windowsNamed(DIALOG).length > 0;

async function focusedDialog(name = DIALOG) {
  const [id] = await until(() => {
    const found = windowsNamed(name);
    return found.length > 0 && found;
  }, `the dialog ${name}`);
  xdotool("windowfocus", "--sync", id);
  return id;
}

/**
 * Types `path` into the open save dialog's name field and confirms it. With `keepName` the
 * text goes before the suggested name instead of replacing it; with `title`, only a dialog of
 * that title is answered.
 */
export async function answerSaveDialog(path, { keepName = false, title = DIALOG } = {}) {
  await focusedDialog(title);
  xdotool("key", "--clearmodifiers", keepName ? "Home" : "ctrl+a");
  xdotool("type", "--delay", "15", path);
  xdotool("key", "Return");
  await until(() => !saveDialogOpen(), "the save dialog to close");
}

/** Types on the X keyboard into the focused control of the program's window: select-all, the text, Enter. */
export function typeInWindow(text) {
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "40", text);
  xdotool("key", "Return");
}

export async function cancelSaveDialog({ title = DIALOG } = {}) {
  await focusedDialog(title);
  xdotool("key", "Escape");
  await until(() => !saveDialogOpen(), "the save dialog to close");
}

const OPEN_DIALOG = "Wybierz kopię dziennika";

/** Chooses `path` in the open dialog of the journal's restore: its location field, then Enter. */
export async function answerOpenDialog(path) {
  const id = await focusedDialog(OPEN_DIALOG);
  xdotool("key", "--clearmodifiers", "ctrl+l");
  xdotool("type", "--delay", "15", path);
  // The field may first take Enter for its completion; then the dialog takes the next one.
  for (let attempt = 0; attempt < 5 && windowsNamed(OPEN_DIALOG).length > 0; attempt++) {
    try {
      xdotool("windowfocus", "--sync", id);
      xdotool("key", "Return");
    } catch {
      break; // closed meanwhile
    }
    await sleep(500);
  }
  await until(() => windowsNamed(OPEN_DIALOG).length === 0, "the open dialog to close");
}
