import { describe, expect, it } from "vitest";
import { idleOrvelleData, type OrvelleData, type UnlockEntry } from "../../account/orvelle";
import type { DayEntry } from "../../checkin/entries";
import { dayEntry } from "../../checkin/entries/testing/entryInput";
import { entryStatus, messagesDetail, orvelleDetail, thoughtsDetail, todayDetail } from "./details";
import type { DashboardCounts, Loadable } from "./startData";

const local = (text: string) => new Date(text);
const entry = (day: string, sleepHours: number | null): DayEntry => dayEntry(day, { sleepHours });

describe("today's entry", () => {
  const today = "2025-03-05";
  it.each<[Loadable<DayEntry[]>, string, string, boolean]>([
    [{ state: "loading" }, "Wczytywanie wpisów…", "Otwórz", false],
    [{ state: "failed" }, "Nie udało się wczytać wpisów", "Otwórz", false],
    [{ state: "ready", value: [] }, "Nie masz jeszcze wpisu na dziś", "Zrób wpis", true],
    [{ state: "ready", value: [entry("2025-03-04", 8)] }, "Nie masz jeszcze wpisu na dziś", "Zrób wpis", true],
    [{ state: "ready", value: [entry(today, 7.5)] }, "Wpis na dziś zapisany", "Zapisano · 7,5 h snu", false],
    [{ state: "ready", value: [entry(today, 0)] }, "Wpis na dziś zapisany", "Zapisano · 0 h snu", false],
    [{ state: "ready", value: [entry(today, null)] }, "Wpis na dziś zapisany", "Zapisano", false],
  ])("%j: %s, %s", (entries, status, detail, callToAction) => {
    expect(entryStatus(entries, today)).toBe(status);
    expect(todayDetail(entries, today)).toEqual({ text: detail, callToAction });
  });
});

describe("thoughts and messages", () => {
  const counts = (notes: number, ready: number): Loadable<DashboardCounts> => ({
    state: "ready",
    value: { notes, ready, nextUnlock: null },
  });

  it("prefers the due thought to the count, and falls back to the count without one", () => {
    expect(thoughtsDetail(counts(2, 0), "Pierwsza myśl")).toBe("Pierwsza myśl");
    expect(thoughtsDetail({ state: "failed" }, "Pierwsza myśl")).toBe("Pierwsza myśl");
    expect(thoughtsDetail(counts(2, 0), null)).toBe("2 notatki");
    expect(thoughtsDetail({ state: "failed" }, null)).toBe("Brak danych");
    expect(thoughtsDetail({ state: "loading" }, null)).toBe("…");
  });

  it("words the unlocked messages", () => {
    expect(messagesDetail(counts(0, 0))).toBe("Brak nowych");
    expect(messagesDetail(counts(0, 1))).toBe("1 nowa");
    expect(messagesDetail(counts(0, 2))).toBe("2 nowe");
    expect(messagesDetail(counts(0, 12))).toBe("12 nowych");
    expect(messagesDetail({ state: "failed" })).toBe("Brak danych");
    expect(messagesDetail({ state: "loading" })).toBe("…");
  });
});

describe("orvelle row", () => {
  const today = "2025-03-09"; // a Sunday: the week began on Monday the 3rd
  const unlock = (id: string, at: string, changes: Partial<UnlockEntry> = {}): UnlockEntry => ({
    id,
    timestamp: local(at).getTime(),
    url: "",
    rule: "",
    category: "RUMINATION",
    reason: "",
    durationMinutes: 5,
    kind: "",
    ...changes,
  });
  const account = (changes: Partial<OrvelleData>): OrvelleData => ({ ...idleOrvelleData("user-1"), ...changes });
  const snapshot = (history: UnlockEntry[]) => ({ settings: null, history, skipped: 0, syncedAt: 0 });

  it("is off with an empty dot for the local journal, whatever else it holds", () => {
    expect(orvelleDetail(undefined, today)).toEqual({ text: "Wyłączony", dot: "empty" });
    expect(orvelleDetail(idleOrvelleData(null), today)).toEqual({ text: "Wyłączony", dot: "empty" });
    expect(orvelleDetail({ ...idleOrvelleData(null), error: "x" }, today)).toEqual({ text: "Wyłączony", dot: "empty" });
  });

  it("counts the unlocks of sites since Monday 00:00 of this week", () => {
    const history = [
      unlock("a", "2025-03-09T23:00:00"),
      unlock("b", "2025-03-03T00:00:00", { category: "OTHER" }),
      unlock("c", "2025-03-02T23:59:59"),
      unlock("d", "2025-03-05T12:00:00", { kind: "SETTINGS_UNLOCK" }),
      unlock("e", "2025-03-05T12:00:00", { category: "UNKNOWN" as UnlockEntry["category"] }),
    ];
    expect(orvelleDetail(account({ access: "ready", snapshot: snapshot(history) }), today)).toEqual({
      text: "2 odblokowania w tym tygodniu",
      dot: "filled",
    });
    expect(orvelleDetail(account({ access: "ready", snapshot: snapshot(history.slice(0, 1)) }), today).text).toBe(
      "1 odblokowanie w tym tygodniu",
    );
    expect(orvelleDetail(account({ access: "ready", snapshot: snapshot([]) }), today).text).toBe(
      "0 odblokowań w tym tygodniu",
    );
    const five = Array.from({ length: 5 }, (_, i) => unlock(`f${i}`, "2025-03-04T10:00:00"));
    expect(orvelleDetail(account({ access: "ready", snapshot: snapshot(five) }), today).text).toBe(
      "5 odblokowań w tym tygodniu",
    );
  });

  it("puts an error before the snapshot and the access state", () => {
    expect(
      orvelleDetail(
        account({ access: "ready", snapshot: snapshot([]), error: "Nie udało się odświeżyć danych Orvelle." }),
        today,
      ),
    ).toEqual({ text: "Odśwież dane Orvelle", dot: "filled" });
  });

  it.each<[OrvelleData["access"], string, "filled" | "empty" | null]>([
    ["inactive", "Wyłączony", "empty"],
    ["checking", "Wczytywanie…", null],
    ["legacy", "Połącz dodatek z kontem", "filled"],
    ["password", "Potwierdź hasło", "filled"],
    ["ready", "Potwierdź hasło", "filled"],
  ])("without a snapshot, access %s reads %s", (access, text, dot) => {
    expect(orvelleDetail(account({ access }), today)).toEqual({ text, dot });
  });
});
