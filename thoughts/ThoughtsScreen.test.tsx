import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogue } from "../store/catalogue";
import type { JournalDb } from "../store/journalDb";
import { installTestJournal, openReadOnlyJournal, useTestJournal } from "../store/testing/sqliteJournal";
import { whiteSpaceCases } from "../store/testing/whiteSpaceCases";

import { fireEvent, render, screen, waitFor, within } from "../store/testing/dom";
const { ThoughtsScreen } = await import("./ThoughtsScreen");
const { addToTherapy, parkNewThought } = await import("./thoughts");

const journal = useTestJournal();

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Lets every pending promise, render and frame of the page run; never moves a faked clock. */
async function settle() {
  for (let round = 0; round < 8; round++) await new Promise<void>((done) => setImmediate(done));
}

const past = new Date("2025-03-01T05:00:00.000Z");
const reviewList = () => screen.getByRole("region", { name: "Odłożone myśli" });
const therapyRegion = () => screen.queryByRole("region", { name: "Na terapię" });
const therapyBodies = () =>
  Array.from(therapyRegion()?.querySelectorAll(".thought-body") ?? [], (node) => node.textContent);
const field = () => screen.getByRole("textbox", { name: "Co krąży w głowie?" }) as HTMLTextAreaElement;
const formButton = (name: string) =>
  within(field().closest("form")!).getByRole("button", { name }) as HTMLButtonElement;

async function openScreen() {
  render(<ThoughtsScreen />);
  await waitFor(() => expect(therapyRegion()).not.toBeNull());
}

describe("a review decision", () => {
  it("fades the thought and takes it out 200 ms after success; therapy reloads at that moment", async () => {
    const first = await parkNewThought("Czy to ważne?", past);
    await addToTherapy("Dodana później");
    // The decided thought was created first, so it goes before the one already listed.
    journal.raw.prepare("UPDATE thoughts SET created_at = ? WHERE id = ?").run("2025-02-28T20:00:00.000Z", first.id);
    await openScreen();
    expect(therapyBodies()).toEqual(["Dodana później"]);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(within(reviewList()).getByRole("button", { name: "Na terapię" }));
    await settle();
    const item = within(reviewList()).getByText("Czy to ważne?").closest("li")!;
    expect(item.classList.contains("review-item--leaving")).toBe(true);
    expect(journal.raw.prepare("SELECT status FROM thoughts WHERE id = ?").get(first.id)).toEqual({
      status: "therapy",
    });

    vi.advanceTimersByTime(199);
    await settle();
    expect(within(reviewList()).queryByText("Czy to ważne?")).not.toBeNull();
    expect(therapyBodies()).toEqual(["Dodana później"]);

    vi.advanceTimersByTime(1);
    await settle();
    expect(within(reviewList()).queryByText("Czy to ważne?")).toBeNull();
    expect(within(reviewList()).getByText("Brak odłożonych myśli do przejrzenia.")).toBeTruthy();
    // The list reads again once the page has painted (Preact runs effects after a frame).
    vi.advanceTimersByTime(50);
    await settle();
    expect(therapyBodies()).toEqual(["Czy to ważne?", "Dodana później"]);
  });

  it("that fails leaves the thought as it was, its buttons usable", async () => {
    await parkNewThought("Zostaje", past);
    await openScreen();
    journal.raw.exec("DROP TABLE thoughts");
    fireEvent.click(within(reviewList()).getByRole("button", { name: "Nadal ważne" }));
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith("reviewing a thought", expect.anything()));
    const item = within(reviewList()).getByText("Zostaje").closest("li")!;
    expect(item.classList.contains("review-item--leaving")).toBe(false);
    expect((within(item).getByRole("button", { name: "Nadal ważne" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the therapy list", () => {
  it("drops a load that a newer one has overtaken", async () => {
    await addToTherapy("Stara");
    // The first read of the list is held back and answers only after the second one.
    let release: () => void = () => {};
    let held = false;
    const slow: JournalDb = {
      persistent: true,
      select: async (sql, params) => {
        const rows = await journal.select(sql, params);
        if (sql !== catalogue.therapyThoughts || held) return rows as never;
        held = true;
        return new Promise((resolve) => (release = () => resolve(rows as never)));
      },
      execute: (sql, params) => journal.execute(sql, params),
    };
    installTestJournal(slow);
    render(<ThoughtsScreen />);
    await waitFor(() => expect(held).toBe(true));
    expect(therapyRegion()).toBeNull();

    fireEvent.input(field(), { target: { value: "Nowa" } });
    fireEvent.click(formButton("Na terapię"));
    await waitFor(() => expect(therapyBodies()).toEqual(["Stara", "Nowa"]));

    release();
    await settle();
    expect(therapyBodies()).toEqual(["Stara", "Nowa"]);
  });

  it("takes a discussed thought out at once and keeps it when that fails", async () => {
    await addToTherapy("Omówić z terapeutką");
    await addToTherapy("Jeszcze jedna");
    await openScreen();
    const item = () => within(therapyRegion()!).queryByText("Omówić z terapeutką")?.closest("li");
    fireEvent.click(within(item()!).getByRole("button", { name: "Omówione" }));
    await waitFor(() => expect(item()).toBeFalsy());
    expect(therapyBodies()).toEqual(["Jeszcze jedna"]);

    journal.raw.exec("DROP TABLE thoughts");
    const other = within(therapyRegion()!).getByText("Jeszcze jedna").closest("li")!;
    fireEvent.click(within(other).getByRole("button", { name: "Omówione" }));
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith("marking a thought discussed", expect.anything()));
    expect(therapyBodies()).toEqual(["Jeszcze jedna"]);
  });
});

describe("the park form", () => {
  it("offers its buttons exactly for a text that the store keeps non-empty", async () => {
    await openScreen();
    for (const { name, char, blank } of whiteSpaceCases) {
      fireEvent.input(field(), { target: { value: char.repeat(2) } });
      expect(formButton("Odłóż do jutra").disabled, name).toBe(blank);
      expect(formButton("Na terapię").disabled, name).toBe(blank);
    }
    // What the buttons let through is stored trimmed by the same rule.
    for (const { char, blank } of whiteSpaceCases) {
      await parkNewThought(`${char}Myśl${char}`, past);
      await addToTherapy(`${char}Terapia${char}`);
      const bodies = journal.raw.prepare("SELECT body FROM thoughts ORDER BY rowid DESC LIMIT 2").all();
      expect(bodies).toEqual([
        { body: blank ? "Terapia" : `${char}Terapia${char}` },
        { body: blank ? "Myśl" : `${char}Myśl${char}` },
      ]);
    }
  });

  it("keeps the text and says so when the therapy list refuses it; an edit clears the line", async () => {
    await openScreen();
    journal.raw.exec("DROP TABLE thoughts");
    fireEvent.input(field(), { target: { value: "Nie zapisze się" } });
    fireEvent.click(formButton("Na terapię"));
    const status = await screen.findByRole("status");
    expect(status.textContent).toBe("Nie udało się dodać myśli na terapię.");
    expect(field().value).toBe("Nie zapisze się");
    expect(formButton("Na terapię").disabled).toBe(false);

    fireEvent.input(field(), { target: { value: "Nie zapisze się." } });
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe(""));
  });

  it("keeps the text and says so when parking fails", async () => {
    await openScreen();
    // The status region is there before its text, so that screen readers announce it.
    const region = screen.getByRole("status");
    expect(region.textContent).toBe("");
    journal.raw.exec("DROP TABLE thoughts");
    fireEvent.input(field(), { target: { value: "Jeszcze raz" } });
    fireEvent.submit(field().closest("form")!);
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith("parking a thought", expect.anything()));
    await waitFor(() => expect(formButton("Odłóż do jutra").disabled).toBe(false));
    expect(field().value).toBe("Jeszcze raz");
    expect(screen.getByRole("status")).toBe(region);
    expect(region.textContent).toBe("Nie udało się odłożyć myśli. Spróbuj jeszcze raz.");
  });
});

describe("with a journal that cannot be written", () => {
  it("each failed action says so beside it and keeps what was written", async () => {
    const readOnly = await openReadOnlyJournal(async () => {
      await parkNewThought("Do przejrzenia", past);
      await addToTherapy("Na sesję");
    });
    await openScreen();
    const status = () => screen.getByRole("status").textContent;
    const reviewItem = () => within(reviewList()).getByText("Do przejrzenia").closest("li")!;
    const therapyItem = () => within(therapyRegion()!).getByText("Na sesję").closest("li")!;
    expect(within(reviewItem()).getByRole("alert").textContent).toBe("");
    expect(within(therapyItem()).getByRole("alert").textContent).toBe("");

    fireEvent.input(field(), { target: { value: "Wciąż o tym myślę" } });
    fireEvent.submit(field().closest("form")!);
    await waitFor(() => expect(status()).toBe("Nie udało się odłożyć myśli. Spróbuj jeszcze raz."));
    expect(field().value).toBe("Wciąż o tym myślę");

    await waitFor(() => expect(formButton("Na terapię").disabled).toBe(false));
    fireEvent.click(formButton("Na terapię"));
    await waitFor(() => expect(status()).toBe("Nie udało się dodać myśli na terapię."));
    expect(field().value).toBe("Wciąż o tym myślę");

    fireEvent.click(within(reviewItem()).getByRole("button", { name: "Już nie" }));
    await waitFor(() =>
      expect(within(reviewItem()).getByRole("alert").textContent).toBe(
        "Nie udało się zapisać decyzji. Spróbuj jeszcze raz.",
      ),
    );
    await settle();
    expect(reviewItem().classList.contains("review-item--leaving")).toBe(false);

    fireEvent.click(within(therapyItem()).getByRole("button", { name: "Omówione" }));
    await waitFor(() =>
      expect(within(therapyItem()).getByRole("alert").textContent).toBe(
        "Nie udało się oznaczyć jako omówione. Spróbuj jeszcze raz.",
      ),
    );
    expect(readOnly.raw.prepare("SELECT body, status FROM thoughts ORDER BY body").all()).toEqual([
      { body: "Do przejrzenia", status: "parked" },
      { body: "Na sesję", status: "therapy" },
    ]);
  });
});

describe("keyboard focus", () => {
  it("goes back to the field once a thought is parked or put on the therapy list", async () => {
    await openScreen();
    for (const press of [
      () => fireEvent.submit(field().closest("form")!),
      () => fireEvent.click(formButton("Na terapię")),
    ]) {
      fireEvent.input(field(), { target: { value: "Myśl" } });
      formButton("Odłóż do jutra").focus();
      press();
      await waitFor(() => expect(field().value).toBe(""));
      await settle();
      expect(document.activeElement).toBe(field());
    }
  });

  it("lands on the next thought after a decision, on the one before after the last, then on the list's title", async () => {
    await parkNewThought("Pierwsza", past);
    await parkNewThought("Druga", new Date(past.getTime() + 1000));
    await parkNewThought("Trzecia", new Date(past.getTime() + 2000));
    await openScreen();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const button = (body: string, name: string) =>
      within(within(reviewList()).getByText(body).closest("li")!).getByRole("button", { name }) as HTMLButtonElement;
    async function decide(body: string, name: string) {
      button(body, name).focus();
      fireEvent.click(button(body, name));
      await settle();
      vi.advanceTimersByTime(200);
      await settle();
      expect(within(reviewList()).queryByText(body)).toBeNull();
    }

    await decide("Pierwsza", "Już nie");
    expect(document.activeElement).toBe(button("Druga", "Nadal ważne"));
    await decide("Trzecia", "Na terapię");
    expect(document.activeElement).toBe(button("Druga", "Nadal ważne"));
    await decide("Druga", "Nadal ważne");
    expect(document.activeElement).toBe(within(reviewList()).getByRole("heading", { name: "Odłożone myśli" }));
  });

  it("leaves focus alone when it moved elsewhere while the thought faded", async () => {
    await parkNewThought("Pierwsza", past);
    await parkNewThought("Druga", new Date(past.getTime() + 1000));
    await openScreen();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(
      within(within(reviewList()).getByText("Pierwsza").closest("li")!).getByRole("button", { name: "Już nie" }),
    );
    await settle();
    field().focus();
    vi.advanceTimersByTime(200);
    await settle();
    expect(document.activeElement).toBe(field());
  });

  it("lands on the next therapy thought after Omówione, on the one before after the last, then on the title", async () => {
    await addToTherapy("Pierwsza");
    await addToTherapy("Druga");
    await addToTherapy("Trzecia");
    await openScreen();
    const done = (body: string) =>
      within(within(therapyRegion()!).getByText(body).closest("li")!).getByRole("button", { name: "Omówione" });

    done("Pierwsza").focus();
    fireEvent.click(done("Pierwsza"));
    await waitFor(() => expect(within(therapyRegion()!).queryByText("Pierwsza")).toBeNull());
    await settle();
    expect(document.activeElement).toBe(done("Druga"));

    done("Trzecia").focus();
    fireEvent.click(done("Trzecia"));
    await waitFor(() => expect(within(therapyRegion()!).queryByText("Trzecia")).toBeNull());
    await settle();
    expect(document.activeElement).toBe(done("Druga"));

    fireEvent.click(done("Druga"));
    await waitFor(() => expect(within(therapyRegion()!).queryByText("Druga")).toBeNull());
    await settle();
    expect(document.activeElement).toBe(within(therapyRegion()!).getByRole("heading", { name: "Na terapię" }));
  });
});
