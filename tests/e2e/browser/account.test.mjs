// The account end to end: the built page with a backend setting, in Chromium, against the
// local stand-in on a real PostgreSQL with the real supabase-js.
import { test } from "node:test";
import assert from "node:assert/strict";
import { until } from "../shared/wait.mjs";
import { servedBackendPage } from "./fixture.mjs";

const SESSION_KEY = "stillwren.account.session";

// The page is built with this backend's address and key, as a release would be with its own.
const site = servedBackendPage("account");

let counter = 0;
const newAddress = () => `konto${++counter}-${process.pid}@example.com`;

async function openPage(context, fragment = "") {
  const page = await context.newPage();
  await page.goto(`${site.origin}/${fragment}`);
  return page;
}

const card = (page) => page.getByPlaceholder("E-mail");
const button = (page, name) => page.getByRole("button", { name, exact: true });

async function fillCard(page, email, password) {
  await card(page).fill(email);
  await page.getByPlaceholder("Hasło (min. 6 znaków)").fill(password);
}

async function signUp(page, email, password = "sekret123") {
  await card(page).waitFor();
  await fillCard(page, email, password);
  await button(page, "Załóż konto").click();
}

async function consent(page) {
  await button(page, "Zgadzam się i otwieram dziennik online").click();
  await page.locator("main").waitFor();
}

const storage = (page, key) => page.evaluate((key) => localStorage.getItem(key), key);
const userId = async (email) =>
  (await site.backend.query("SELECT id::text FROM auth.users WHERE email = $1", [email]))[0]?.id;

test("going on without an account never downloads the backend client", async () => {
  const context = await site.browser.newContext();
  try {
    const page = await context.newPage();
    const scripts = [];
    page.on("request", (request) => request.resourceType() === "script" && scripts.push(request.url()));
    await page.goto(`${site.origin}/#mysli`);
    await button(page, "Korzystaj bez konta").click();
    await page.locator("main").waitFor();
    await page.getByRole("heading", { name: "Myśli", level: 1 }).waitFor();
    assert.ok(scripts.length > 0);
    assert.deepEqual(
      scripts.filter((url) => /\/assets\/account-/.test(url)),
      [],
    );
    // The sign-in needs it, and fetches it then.
    await page.reload();
    await fillCard(page, "nikt@example.com", "sekret123");
    await button(page, "Zaloguj się").click();
    await page.getByRole("alert").waitFor();
    assert.equal(scripts.filter((url) => /\/assets\/account-/.test(url)).length, 1);
  } finally {
    await context.close();
  }
});

test("sign-up without confirmation, consent, a check-in stored in the user's rows, restored after a reload", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await openPage(context, "#dzis");
    const email = newAddress();
    // The address with spaces around it is the address without them.
    await signUp(page, `  ${email} `);
    await page.getByRole("heading", { name: "Dziennik online" }).waitFor();
    assert.ok((await page.locator(".gate-consent").innerText()).includes(`Na koncie ${email} możesz zapisywać`));
    await consent(page);
    const id = await userId(email);
    assert.ok(id, "the account exists");
    assert.equal(await storage(page, `stillwren.online-journal.${id}`), "yes");
    assert.equal(await page.locator(".account-header__who").innerText(), `Dziennik konta ${email}`);

    await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
    await page.getByRole("radio", { name: "4/5 · dobrze", exact: true }).click();
    await page.getByRole("radio", { name: "nie było", exact: true }).click();
    await page.getByRole("textbox", { name: "Notatka" }).fill("zapisane w sieci");
    await page.locator(".save-button").click();
    await page.locator(".save-button", { hasText: "Zapisano" }).waitFor();
    // Saved in the copy on this device; the exchange sends it a moment later.
    const stored = () =>
      site.backend.query("SELECT user_id::text AS user_id, mood, anxiety, note FROM public.day_entries");
    await until(async () => (await stored()).length > 0, "the entry on the server");
    assert.deepEqual(await stored(), [{ user_id: id, mood: 4, anxiety: 1, note: "zapisane w sieci" }]);
    await page.getByText(/^Zsynchronizowano o \d\d:\d\d$/).waitFor();

    // A reload restores the session and, with the consent kept, goes straight to the journal.
    await page.reload();
    await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
    assert.equal(await page.locator(".account-header__who").innerText(), `Dziennik konta ${email}`);
    assert.equal(await page.getByRole("textbox", { name: "Notatka" }).inputValue(), "zapisane w sieci");
    assert.equal(await page.getByPlaceholder("E-mail").count(), 0);

    // Sign-out ends the session, removes the consent and leads back to the card.
    await button(page, "Wyloguj się").click();
    await card(page).waitFor();
    assert.equal(await storage(page, `stillwren.online-journal.${id}`), null);
    assert.equal(await storage(page, SESSION_KEY), null);
    // Signing in again asks for the consent again.
    await fillCard(page, email, "sekret123");
    await button(page, "Zaloguj się").click();
    await page.getByRole("heading", { name: "Dziennik online" }).waitFor();
  } finally {
    await context.close();
  }
});

test("a sign-up that must be confirmed waits on the card; once confirmed, the sign-in goes on", async () => {
  site.backend.setConfirmEmail(true);
  const context = await site.browser.newContext();
  try {
    const page = await openPage(context);
    const email = newAddress();
    await signUp(page, email);
    await page
      .getByRole("status")
      .filter({ hasText: "Sprawdź skrzynkę i potwierdź adres e-mail, aby się zalogować." })
      .waitFor();
    assert.equal(await page.getByPlaceholder("Hasło (min. 6 znaków)").inputValue(), "");
    assert.equal(await card(page).inputValue(), email);

    await page.getByPlaceholder("Hasło (min. 6 znaków)").fill("sekret123");
    await button(page, "Zaloguj się").click();
    // The backend's own words for an unconfirmed address.
    const refusal = await page.getByRole("alert").innerText();
    assert.ok(refusal.length > 0);

    await site.backend.confirmUser(email);
    await button(page, "Zaloguj się").click();
    await page.getByRole("heading", { name: "Dziennik online" }).waitFor();
  } finally {
    site.backend.setConfirmEmail(false);
    await context.close();
  }
});

test("a session ended in another tab lays the card over the journal; what was being written stays", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await openPage(context, "#dzis");
    const email = newAddress();
    await signUp(page, email);
    await consent(page);
    // By its field rather than its role: under the card the journal is hidden from assistive technology.
    const note = page.locator('textarea[aria-label="Notatka"]');
    await note.fill("pół zdania");

    const other = await openPage(context, "#mysli");
    await button(other, "Wyloguj się").click();
    await card(other).waitFor();

    await card(page).waitFor();
    assert.equal(await note.inputValue(), "pół zdania");
    // Signing in again as the same person uncovers the same form.
    await fillCard(page, email, "sekret123");
    await button(page, "Zaloguj się").click();
    await card(page).waitFor({ state: "detached" });
    assert.equal(await note.inputValue(), "pół zdania");
  } finally {
    await context.close();
  }
});

test("two devices, one entry: the later save wins, and the earlier one stays a press away", async () => {
  const phone = await site.browser.newContext({ viewport: { width: 390, height: 844 } });
  const laptop = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const email = newAddress();
    const first = await openPage(phone, "#dzis");
    await signUp(first, email);
    await consent(first);
    const second = await openPage(laptop, "#dzis");
    await fillCard(second, email, "sekret123");
    await button(second, "Zaloguj się").click();
    await consent(second);
    const id = await userId(email);
    const notes = async () =>
      (
        await site.backend.query("SELECT note FROM public.day_entries WHERE user_id = $1 AND deleted_at IS NULL", [id])
      ).map((row) => row.note);

    for (const page of [first, second]) await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
    await first.getByRole("radio", { name: "2/5 · słabo", exact: true }).click();
    await first.getByRole("radio", { name: "był", exact: true }).click();
    await first.getByRole("textbox", { name: "Notatka" }).fill("z telefonu");
    await first.locator(".save-button").click();
    await first.locator(".save-button", { hasText: "Zapisano" }).waitFor();
    await until(async () => (await notes()).includes("z telefonu"), "the phone's entry on the server");

    // The laptop had not heard of it yet: its own entry of the same day is saved here all the same.
    await second.getByRole("radio", { name: "5/5 · super", exact: true }).click();
    await second.getByRole("radio", { name: "nie było", exact: true }).click();
    await second.getByRole("textbox", { name: "Notatka" }).fill("z komputera");
    await second.locator(".save-button").click();
    await second.locator(".save-button", { hasText: "Zapisano" }).waitFor();

    // The later save wins on the server; the earlier one is kept on the laptop, one press from coming back.
    await until(async () => (await notes()).join() === "z komputera", "the later note on the server");
    const other = second.getByRole("region", { name: "Inna wersja wpisu" });
    await other.getByText("Ten wpis zmieniono też na innym urządzeniu").waitFor();
    assert.equal(await other.locator("blockquote").innerText(), "z telefonu");
    assert.equal(await second.getByRole("textbox", { name: "Notatka" }).inputValue(), "z komputera");
    await other.getByRole("button", { name: "Przywróć tamtą wersję" }).click();
    await until(
      async () => (await second.getByRole("textbox", { name: "Notatka" }).inputValue()) === "z telefonu",
      "the earlier note back in the form",
    );
    await until(async () => (await notes()).join() === "z telefonu", "the earlier note on the server again");
  } finally {
    await phone.close();
    await laptop.close();
  }
});

test("signing in beside a journal kept on this computer: consent offers to move it, the move copies it, the local one stays", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await openPage(context, "#dzis");
    await button(page, "Korzystaj bez konta").click();
    await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
    await page.getByRole("radio", { name: "4/5 · dobrze", exact: true }).click();
    await page.getByRole("radio", { name: "nie było", exact: true }).click();
    await page.getByRole("textbox", { name: "Notatka" }).fill("zapisane bez konta");
    await page.locator(".save-button").click();
    await page.locator(".save-button", { hasText: "Zapisano" }).waitFor();

    await button(page, "Zaloguj się").click();
    const email = newAddress();
    await signUp(page, email);
    await page.getByText("Dziennik na tym komputerze zostaje osobno i nic się w nim nie zmieni.").waitFor();
    const move = page.getByRole("checkbox", { name: /Przenieś wpisy z tego komputera na konto/ });
    await move.waitFor();
    assert.equal(await page.locator(".gate-consent__counts").innerText(), "1 wpis");
    await move.check();
    await consent(page);

    const id = await userId(email);
    const notes = async () =>
      (await site.backend.query("SELECT note FROM public.day_entries WHERE user_id = $1", [id])).map((r) => r.note);
    await until(async () => (await notes()).length > 0, "the moved entry on the server");
    assert.deepEqual(await notes(), ["zapisane bez konta"]);
    await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Notatka" }).inputValue(), "zapisane bez konta");

    // The journal on this computer is as it was: after signing out it still holds its entry.
    await button(page, "Wyloguj się").click();
    await card(page).waitFor();
    await button(page, "Korzystaj bez konta").click();
    await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
    assert.equal(await page.locator(".account-header__who").innerText(), "Dziennik na tym komputerze");
    assert.equal(await page.getByRole("textbox", { name: "Notatka" }).inputValue(), "zapisane bez konta");
  } finally {
    await context.close();
  }
});

test("a wrong password shows the backend's message and keeps both fields", async () => {
  const context = await site.browser.newContext();
  try {
    const page = await openPage(context, "#mysli");
    const first = newAddress();
    await signUp(page, first);
    await consent(page);
    await page.getByRole("textbox").first().waitFor();
    await button(page, "Wyloguj się").click();
    await card(page).waitFor();
    await fillCard(page, first, "zle-haslo");
    await button(page, "Zaloguj się").click();
    assert.match(await page.getByRole("alert").innerText(), /\S/);
    assert.equal(await card(page).inputValue(), first);
    assert.equal(await page.getByPlaceholder("Hasło (min. 6 znaków)").inputValue(), "zle-haslo");
  } finally {
    await context.close();
  }
});

test("with the backend stopped: the journal keeps working, sign-out asks about what is not sent, sign-in says so", async () => {
  const context = await site.browser.newContext({ viewport: { width: 1080, height: 780 } });
  try {
    const page = await openPage(context, "#dzis");
    const email = newAddress();
    await signUp(page, email);
    await consent(page);
    const id = await userId(email);
    await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();

    await site.backend.stop();
    site.backend = null;
    await page.getByRole("radio", { name: "3/5 · ok", exact: true }).click();
    await page.getByRole("radio", { name: "był", exact: true }).click();
    await page.getByRole("textbox", { name: "Notatka" }).fill("bez sieci");
    await page.locator(".save-button").click();
    await page.locator(".save-button", { hasText: "Zapisano" }).waitFor();
    await page.getByText("Bez połączenia — zmiany wyślemy później (1)").waitFor();

    // Signing out would take the unsent entry with the copy: it asks first.
    await button(page, "Wyloguj się").click();
    const question = page.getByRole("alertdialog");
    await question.waitFor({ timeout: 20_000 });
    assert.match(await question.innerText(), /Nie wysłano jeszcze na serwer: 1 zmiana\..*Wyloguj mimo to\?/s);
    await button(page, "Zostań zalogowany").click();
    assert.equal(await page.getByRole("textbox", { name: "Notatka" }).inputValue(), "bez sieci");
    await button(page, "Wyloguj się").click();
    await button(page, "Wyloguj mimo to").click({ timeout: 20_000 });
    await card(page).waitFor();
    assert.equal(await storage(page, `stillwren.online-journal.${id}`), null);
    assert.equal(await storage(page, SESSION_KEY), null);

    await fillCard(page, email, "sekret123");
    await button(page, "Zaloguj się").click();
    await page
      .getByRole("alert")
      .filter({ hasText: "Nie udało się połączyć z serwerem konta. Sprawdź połączenie." })
      .waitFor();
    // The local journal is still a click away.
    await button(page, "Korzystaj bez konta").click();
    assert.equal(await page.locator(".account-header__who").innerText(), "Dziennik na tym komputerze");
  } finally {
    await context.close();
  }
});
