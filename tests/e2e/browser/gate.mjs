// Pages of the built app open on the sign-in gate; most tests go on to the local journal.

/** Waits for the gate or the journal; on the gate chooses "Korzystaj bez konta". */
export async function passGate(page) {
  const guest = page.getByRole("button", { name: "Korzystaj bez konta" });
  const main = page.locator("main");
  await guest.or(main).first().waitFor();
  if (await guest.isVisible()) await guest.click();
  await main.waitFor();
}
