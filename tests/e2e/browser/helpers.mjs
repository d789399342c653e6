// What the browser end-to-end tests share on a page of the built app: the sign-in gate, the
// journal behind the screen, Warsaw time, saving the Today form, downloads and chosen files.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

/**
 * Pages of the built app open on the sign-in gate, and most tests go on to the local journal:
 * waits for the gate or `ready` (the journal's main region unless told), chooses "Korzystaj
 * bez konta" when the gate is there, and waits for `ready`.
 */
export async function passGate(page, ready = page.locator("main")) {
  const guest = page.getByRole("button", { name: "Korzystaj bez konta" });
  await guest.or(ready).first().waitFor();
  if (await guest.isVisible()) await guest.click();
  await ready.waitFor();
}

/** Runs a query on the local journal through the page's own database worker, beside the screen's requests. */
export async function queryJournal(page, sql, params = []) {
  const worker = page.workers().find((w) => /sqlite\.worker/.test(w.url()));
  assert.ok(worker, "the journal's worker is running");
  return worker.evaluate(
    ([sql, params]) =>
      new Promise((resolve, reject) => {
        const id = -1 - Math.floor(Math.random() * 1e9);
        const post = self.postMessage;
        self.postMessage = function (reply) {
          if (reply?.id !== id) return post.apply(self, arguments);
          self.postMessage = post;
          if (reply.ok) resolve(reply.result);
          else reject(new Error(reply.error));
        };
        const file = "/stillwren.db";
        self.dispatchEvent(new MessageEvent("message", { data: { id, kind: "select", file, sql, params } }));
      }),
    [sql, params],
  );
}

/** Warsaw wall-clock time ("2025-03-10T21:00") as an instant; March 2025 before the 30th is UTC+1. */
export const warsaw = (local) => new Date(`${local}:00+01:00`);

/** Checks a mood and an anxiety (and presses the activities) on the Today form, and saves it. */
export async function saveToday(page, { mood, anxiety, activities = [] }) {
  await page.getByRole("radio", { name: mood }).check();
  await page.getByRole("radio", { name: anxiety }).check();
  for (const name of activities) await page.getByRole("button", { name, exact: true }).click();
  await page.getByRole("button", { name: /^Zapisz/ }).click();
  await page.getByRole("button", { name: "Zapisano" }).waitFor();
}

/** The file the page hands over when `press` runs: its suggested name and its bytes. */
export async function download(page, press) {
  const [file] = await Promise.all([page.waitForEvent("download"), press()]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

/** Presses `button` and gives the file chooser it opens `files` (a path, or { name, mimeType, buffer }). */
export async function chooseFile(page, button, files) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), button.click()]);
  await chooser.setFiles(files);
}
