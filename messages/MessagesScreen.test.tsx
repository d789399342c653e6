import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installTestJournal, openReadOnlyJournal, useTestJournal } from "../store/testing/sqliteJournal";
import { whiteSpaceCases } from "../store/testing/whiteSpaceCases";
import { recordingJournal } from "../store/testing/recordingJournal";
import { catalogue } from "../store/catalogue";

import { fireEvent, render, screen, waitFor, within } from "../store/testing/dom";
const { MessagesScreen } = await import("./MessagesScreen");
const { lockNewMessage } = await import("./messages");

const journal = useTestJournal();

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

const unlocked = () => screen.queryByRole("region", { name: "Do otwarcia" });
const locked = () => screen.getByRole("region", { name: "Zamknięte wiadomości" });
const bodyField = () => screen.getByRole("textbox", { name: "Treść" }) as HTMLTextAreaElement;
const recipientField = () => screen.getByRole("textbox", { name: "Do kogo" }) as HTMLInputElement;
const lockButton = () => screen.getByRole("button", { name: "Zamknij na 24 h" }) as HTMLButtonElement;

/** A message that unlocked an hour ago. */
async function unlockedMessage(recipient: string, body: string) {
  const message = await lockNewMessage(recipient, body);
  const unlockAt = new Date(Date.now() - 3_600_000).toISOString();
  journal.raw.prepare("UPDATE messages SET unlock_at = ? WHERE id = ?").run(unlockAt, message.id);
  return message;
}

async function openScreen() {
  const view = render(<MessagesScreen />);
  await waitFor(() => expect(screen.queryByRole("region", { name: "Zamknięte wiadomości" })).not.toBeNull());
  return view;
}

describe("the Messages screen", () => {
  it("offers locking exactly for a body that the store keeps non-empty; both fields are trimmed alike", async () => {
    await openScreen();
    for (const { name, char, blank } of whiteSpaceCases) {
      fireEvent.input(bodyField(), { target: { value: char.repeat(2) } });
      expect(lockButton().disabled, name).toBe(blank);
    }
    for (const { char, blank } of whiteSpaceCases) {
      const message = await lockNewMessage(`${char}Ania${char}`, `${char}Treść${char}`);
      expect(journal.raw.prepare("SELECT recipient, body FROM messages WHERE id = ?").get(message.id)).toEqual({
        recipient: blank ? "Ania" : `${char}Ania${char}`,
        body: blank ? "Treść" : `${char}Treść${char}`,
      });
      const alone = await lockNewMessage(char, "x");
      expect(journal.raw.prepare("SELECT recipient FROM messages WHERE id = ?").get(alone.id)).toEqual({
        recipient: blank ? "" : char,
      });
    }
  });

  it("shows nothing at all until the list is read, and an empty list when reading fails", async () => {
    journal.raw.exec("DROP TABLE messages");
    const view = render(<MessagesScreen />);
    expect(view.container.innerHTML).toBe("");
    await waitFor(() => expect(within(locked()).getByText("Brak zamkniętych wiadomości.")).toBeTruthy());
    expect(unlocked()).toBeNull();
  });

  it("keeps the typed text when locking fails", async () => {
    await openScreen();
    journal.raw.exec("DROP TABLE messages");
    fireEvent.input(recipientField(), { target: { value: "Ania" } });
    fireEvent.input(bodyField(), { target: { value: "Jednak nie" } });
    fireEvent.click(lockButton());
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith("locking a message", expect.anything()));
    await waitFor(() => expect(lockButton().disabled).toBe(false));
    expect(recipientField().value).toBe("Ania");
    expect(bodyField().value).toBe("Jednak nie");
  });

  it("clears after locking only what was locked; text typed meanwhile stays", async () => {
    const recording = recordingJournal(journal);
    installTestJournal(recording);
    await openScreen();
    const release = recording.holdNext(catalogue.lockMessage);
    fireEvent.input(recipientField(), { target: { value: "Ania" } });
    fireEvent.input(bodyField(), { target: { value: "Pierwsza" } });
    fireEvent.click(lockButton());
    await waitFor(() => expect(recording.writes()).toContain(catalogue.lockMessage));
    fireEvent.input(bodyField(), { target: { value: "Pierwsza, a jednak jeszcze coś" } });
    release();
    await waitFor(() => expect(within(locked()).getByText("Wiadomość zamknięta")).toBeTruthy());
    expect(recipientField().value).toBe("");
    expect(bodyField().value).toBe("Pierwsza, a jednak jeszcze coś");
    expect(journal.raw.prepare("SELECT body FROM messages").all()).toEqual([{ body: "Pierwsza" }]);
  });

  it("reports a failed therapy save and lets it be tried again", async () => {
    const message = await unlockedMessage("", "Do omówienia");
    await openScreen();
    const card = within(unlocked()!).getByText("Do omówienia").closest("li")!;
    const therapyButton = () => within(card).getByRole("button", { name: /terapi/ }) as HTMLButtonElement;

    journal.raw.exec("ALTER TABLE thoughts RENAME TO thoughts_away");
    fireEvent.click(therapyButton());
    const alert = await within(card).findByRole("alert");
    expect(alert.textContent).toBe("Nie udało się dodać wiadomości na terapię.");
    expect(therapyButton().textContent).toBe("Na terapię");
    expect(therapyButton().disabled).toBe(false);

    journal.raw.exec("ALTER TABLE thoughts_away RENAME TO thoughts");
    fireEvent.click(therapyButton());
    await waitFor(() => expect(therapyButton().textContent).toBe("Dodano na terapię"));
    expect(therapyButton().disabled).toBe(true);
    expect(within(card).getByRole("alert").textContent).toBe("");
    expect(journal.raw.prepare("SELECT id, status FROM thoughts").all()).toEqual([
      { id: message.id, status: "therapy" },
    ]);
  });

  it("keeps a card's decisions to itself, and a card that stays keeps its state across a reload", async () => {
    await unlockedMessage("Ola", "Pierwsza");
    await unlockedMessage("", "Druga");
    await openScreen();
    const card = (body: string) => within(unlocked()!).getByText(body).closest("li")!;

    fireEvent.click(within(card("Pierwsza")).getByRole("button", { name: "Na terapię" }));
    await waitFor(() => within(card("Pierwsza")).getByRole("button", { name: "Dodano na terapię" }));
    expect(within(card("Druga")).getByRole("button", { name: "Na terapię" })).toBeTruthy();

    // Locking a new message reloads the list; the card of "Pierwsza" is the same card.
    fireEvent.input(bodyField(), { target: { value: "Trzecia" } });
    fireEvent.click(lockButton());
    await waitFor(() => expect(within(locked()).getAllByRole("listitem")).toHaveLength(1));
    expect(within(card("Pierwsza")).getByRole("button", { name: "Dodano na terapię" })).toBeTruthy();
    expect(within(card("Pierwsza")).getByText("Ola")).toBeTruthy();
    expect(card("Druga").querySelector(".unlocked-meta")!.textContent).toBe("Minęły 24 godziny");
    expect(within(locked()).getByText(/^Otworzy się za /).textContent).toBe("Otworzy się za 24 h");
  });
});

describe("with a journal that cannot be written", () => {
  it("each failed action says so beside it and keeps what was written", async () => {
    await openReadOnlyJournal(async (seed) => {
      const message = await lockNewMessage("Ola", "Pierwsza");
      seed.raw
        .prepare("UPDATE messages SET unlock_at = ? WHERE id = ?")
        .run(new Date(Date.now() - 3_600_000).toISOString(), message.id);
    });
    await openScreen();
    const form = bodyField().closest("form")!;
    const card = () => within(unlocked()!).getByText("Pierwsza").closest("li")!;
    // The alert regions are there before anything goes wrong, so that screen readers announce them.
    const formAlert = within(form).getByRole("alert");
    expect(formAlert.textContent).toBe("");
    expect(within(card()).getByRole("alert").textContent).toBe("");

    fireEvent.input(recipientField(), { target: { value: "Ania" } });
    fireEvent.input(bodyField(), { target: { value: "Jednak nie" } });
    fireEvent.click(lockButton());
    await waitFor(() => expect(formAlert.textContent).toBe("Nie udało się zamknąć wiadomości. Spróbuj jeszcze raz."));
    expect(recipientField().value).toBe("Ania");
    expect(bodyField().value).toBe("Jednak nie");

    fireEvent.click(within(card()).getByRole("button", { name: "Odłóż o 24 h" }));
    await waitFor(() =>
      expect(within(card()).getByRole("alert").textContent).toBe(
        "Nie udało się odłożyć wiadomości. Spróbuj jeszcze raz.",
      ),
    );

    fireEvent.click(within(card()).getByRole("button", { name: "Usuń" }));
    fireEvent.click(within(card()).getByRole("button", { name: "Usuń" }));
    await waitFor(() =>
      expect(within(card()).getByRole("alert").textContent).toBe(
        "Nie udało się usunąć wiadomości. Spróbuj jeszcze raz.",
      ),
    );
    expect(within(unlocked()!).getByText("Pierwsza")).toBeTruthy();
  });
});

describe("keyboard focus", () => {
  /** Lets every pending promise and render of the page run. */
  async function settle() {
    for (let round = 0; round < 8; round++) await new Promise<void>((done) => setImmediate(done));
  }
  const firstButton = (body: string) =>
    within(within(unlocked()!).getByText(body).closest("li")!).getByRole("button", { name: "Kopiuj, wyślę ręcznie" });

  it("goes to the recipient field once a message is locked", async () => {
    await openScreen();
    fireEvent.input(bodyField(), { target: { value: "Do jutra" } });
    lockButton().focus();
    fireEvent.click(lockButton());
    await waitFor(() => expect(bodyField().value).toBe(""));
    await settle();
    expect(document.activeElement).toBe(recipientField());
  });

  it("lands on the next card after a postponement or a deletion, and on the locked list after the last", async () => {
    await unlockedMessage("", "Pierwsza");
    await unlockedMessage("", "Druga");
    await unlockedMessage("", "Trzecia");
    await openScreen();
    const button = (body: string, name: string) =>
      within(within(unlocked()!).getByText(body).closest("li")!).getByRole("button", { name });

    button("Pierwsza", "Odłóż o 24 h").focus();
    fireEvent.click(button("Pierwsza", "Odłóż o 24 h"));
    await waitFor(() => expect(within(unlocked()!).queryByText("Pierwsza")).toBeNull());
    await settle();
    expect(document.activeElement).toBe(firstButton("Druga"));

    // The last card: focus steps back to the one before it.
    fireEvent.click(button("Trzecia", "Usuń"));
    fireEvent.click(button("Trzecia", "Usuń"));
    await waitFor(() => expect(within(unlocked()!).queryByText("Trzecia")).toBeNull());
    await settle();
    expect(document.activeElement).toBe(firstButton("Druga"));

    fireEvent.click(button("Druga", "Odłóż o 24 h"));
    await waitFor(() => expect(unlocked()).toBeNull());
    await settle();
    expect(document.activeElement).toBe(within(locked()).getByRole("heading", { name: "Zamknięte wiadomości" }));
  });
});
