// Plain text to the system clipboard, through the asynchronous clipboard interface only.

/** True when the clipboard took the text; any refusal or missing clipboard gives false. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
