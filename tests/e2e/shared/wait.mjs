// Polling for what the page or the system does in its own time.

export const sleep = (ms) => new Promise((resume) => setTimeout(resume, ms));

/**
 * Asks `check` every 100 ms until it answers something truthy, and answers that. A check that
 * throws counts as "not yet"; the bound in time is only against hanging forever, and its error
 * names what was awaited and the last error seen.
 */
export async function until(check, what, ms = 20_000) {
  const end = Date.now() + ms;
  let failure;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      failure = error;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}${failure ? ` (last error: ${failure.message})` : ""}`);
    }
    await sleep(100);
  }
}
