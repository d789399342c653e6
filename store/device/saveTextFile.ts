// A text file for the user: the native save dialog in the desktop host, a download in a browser.
import { invoke, isHosted } from "../hostBridge";

const REVOKE_AFTER_MS = 1000;

const extensionOf = (name: string): string => name.slice(name.lastIndexOf(".") + 1);

async function saveThroughHost(name: string, text: () => string): Promise<boolean> {
  const extension = extensionOf(name);
  // The request leaves at once; the text is built while the dialog is up.
  const chosen = invoke<string | null>("dialog.save", {
    options: { defaultPath: name, filters: [{ name: extension.toUpperCase(), extensions: [extension] }] },
  });
  let contents: string;
  try {
    contents = text();
  } catch (error) {
    // The dialog's answer no longer matters; nothing is written.
    chosen.catch(() => {});
    throw error;
  }
  const path = await chosen;
  if (path === null || path === undefined) return false;
  await invoke("fs.write_text_file", { path, contents });
  return true;
}

/** Hands `data` to the browser as a download named `name`. */
export function downloadBlob(name: string, data: Blob): void {
  const url = URL.createObjectURL(data);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download may still be reading the object when click() returns.
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}

/**
 * True when the file was written or handed over as a download, false when the user
 * cancelled the save dialog. A browser cannot tell whether the user kept the download.
 * Given as a function, the text is built while the host's dialog opens.
 */
export async function saveTextFile(
  name: string,
  text: string | (() => string),
  mediaType = "text/plain",
): Promise<boolean> {
  const build = typeof text === "function" ? text : () => text;
  if (isHosted) return saveThroughHost(name, build);
  downloadBlob(name, new Blob([build()], { type: `${mediaType};charset=utf-8` }));
  return true;
}
