import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogue } from "../store/catalogue";
import { useLocalJournalForTests } from "../store/journal";
import { type RecordingJournal, recordingJournal } from "../store/testing/recordingJournal";
import { installTestJournal, useTestJournal } from "../store/testing/sqliteJournal";
import {
  isMessageUnlocked,
  listMessages,
  lockNewMessage,
  type Message,
  markSent,
  messageLockMs,
  postponeByDay,
  removeMessage,
  takeDueMessages,
} from "./messages";

const journal = useTestJournal();
// Records which statements change data, to see that an operation wrote nothing.
let recorded: RecordingJournal;

beforeEach(() => {
  recorded = recordingJournal(journal);
  installTestJournal(recorded);
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const at = (instant: string) => vi.setSystemTime(new Date(instant));
const messageRow = (id: string) => journal.raw.prepare("SELECT * FROM messages WHERE id = ?").get(id);

describe("lockNewMessage", () => {
  it.each([
    ["2025-03-04T10:00:00.000", "2025-03-05T09:00:00.000Z", 10],
    ["2025-03-29T10:00:00.000", "2025-03-30T09:00:00.000Z", 11], // clocks go forward overnight
    ["2025-10-25T10:00:00.000", "2025-10-26T08:00:00.000Z", 9], // clocks go back overnight
    ["2025-12-31T23:59:59.999", "2026-01-01T22:59:59.999Z", 23],
  ])("locked at %s (local) unlocks at %s, %i o'clock local time", async (locked, unlockAt, localHour) => {
    at(locked);
    const message = await lockNewMessage("Ania", "treść");
    expect(message.unlockAt).toBe(unlockAt);
    expect(Date.parse(message.unlockAt) - Date.parse(message.createdAt)).toBe(messageLockMs);
    expect(new Date(message.unlockAt).getHours()).toBe(localHour);
  });

  it("stores the message trimmed, locked and unchanged since creation", async () => {
    at("2025-03-04T10:00:00.000Z");
    const message = await lockNewMessage("  Ania\n", "\n  Przepraszam.\n\nDo jutra.  ");

    expect(message).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      recipient: "Ania",
      body: "Przepraszam.\n\nDo jutra.",
      unlockAt: "2025-03-05T10:00:00.000Z",
      createdAt: "2025-03-04T10:00:00.000Z",
    });
    expect(messageRow(message.id)).toEqual({
      id: message.id,
      recipient: "Ania",
      body: "Przepraszam.\n\nDo jutra.",
      unlock_at: "2025-03-05T10:00:00.000Z",
      notified_at: null,
      sent_at: null,
      created_at: "2025-03-04T10:00:00.000Z",
      updated_at: "2025-03-04T10:00:00.000Z",
      deleted_at: null,
      dirty: 1,
    });
    expect(await listMessages()).toEqual([message]);
  });

  it.each(["", "   ", "\u00a0\n"])("stores the recipient %j as empty text", async (recipient) => {
    const message = await lockNewMessage(recipient, "treść");
    expect(message.recipient).toBe("");
    expect(messageRow(message.id)).toMatchObject({ recipient: "" });
  });
});

describe("isMessageUnlocked", () => {
  const message: Message = {
    id: "m",
    recipient: "",
    body: "treść",
    unlockAt: "2025-03-05T10:00:00.000Z",
    createdAt: "2025-03-04T10:00:00.000Z",
  };
  const unlock = Date.parse(message.unlockAt);

  it.each([
    [unlock - 1, false],
    [unlock, true],
    [unlock + 1, true],
  ])("at %i: %s", (instant, unlocked) => {
    expect(isMessageUnlocked(message, instant)).toBe(unlocked);
  });

  it("asks the clock when no instant is given", () => {
    at("2025-03-05T09:59:59.999Z");
    expect(isMessageUnlocked(message)).toBe(false);
    at("2025-03-05T10:00:00.000Z");
    expect(isMessageUnlocked(message)).toBe(true);
  });
});

describe("listMessages", () => {
  it("lists every message not deleted, locked or sent alike, the earliest unlock first", async () => {
    at("2025-03-04T12:00:00.000Z");
    const later = await lockNewMessage("", "później");
    at("2025-03-04T08:00:00.000Z");
    const earlier = await lockNewMessage("", "wcześniej");
    const removed = await lockNewMessage("", "usunięta");
    at("2025-03-05T09:00:00.000Z");
    await markSent(earlier.id);
    await removeMessage(removed.id);

    expect(await listMessages()).toEqual([earlier, later]);
  });
});

describe("takeDueMessages", () => {
  it("runs no update when nothing is due", async () => {
    at("2025-03-04T10:00:00.000Z");
    await lockNewMessage("", "zablokowana");
    recorded.forget();

    at("2025-03-05T09:59:59.999Z");
    expect(await takeDueMessages()).toBe(0);
    expect(recorded.writes()).toEqual([]);
  });

  it("marks exactly the messages it counted, once", async () => {
    at("2025-03-04T08:00:00.000Z");
    const due = [await lockNewMessage("", "1"), await lockNewMessage("", "2")];
    at("2025-03-04T10:00:00.000Z");
    due.push(await lockNewMessage("", "3"));
    const locked = await lockNewMessage("", "jeszcze zablokowana");
    locked.unlockAt = "2025-03-05T10:00:00.001Z";
    journal.raw.prepare("UPDATE messages SET unlock_at = ? WHERE id = ?").run(locked.unlockAt, locked.id);
    const removed = await lockNewMessage("", "usunięta");
    await removeMessage(removed.id);

    at("2025-03-05T10:00:00.000Z");
    expect(await takeDueMessages()).toBe(3);
    for (const message of due) {
      expect(messageRow(message.id)).toMatchObject({ notified_at: "2025-03-05T10:00:00.000Z", dirty: 1 });
    }
    // Announcing is bookkeeping of this device, not a change of the message.
    expect(messageRow(due[0].id)).toMatchObject({ updated_at: "2025-03-04T08:00:00.000Z" });
    expect(messageRow(locked.id)).toMatchObject({ notified_at: null });
    expect(messageRow(removed.id)).toMatchObject({ notified_at: null });

    recorded.forget();
    expect(await takeDueMessages()).toBe(0);
    expect(recorded.writes()).toEqual([]);

    at("2025-03-05T10:00:00.001Z");
    expect(await takeDueMessages()).toBe(1);
    expect(messageRow(locked.id)).toMatchObject({ notified_at: "2025-03-05T10:00:00.001Z" });
  });

  it("leaves every message unannounced when marking fails", async () => {
    at("2025-03-04T10:00:00.000Z");
    const message = await lockNewMessage("", "treść");
    const refusal = new Error("disk I/O error");
    recorded.fail(catalogue.markNotified, refusal);

    at("2025-03-05T10:00:00.000Z");
    await expect(takeDueMessages()).rejects.toBe(refusal);
    expect(messageRow(message.id)).toMatchObject({ notified_at: null });
  });
});

describe("decisions on an unlocked message", () => {
  it("postponing locks again from now, announces again and keeps the sent mark", async () => {
    at("2025-03-04T08:00:00.000");
    const message = await lockNewMessage("Ania", "treść");
    at("2025-03-05T08:00:30.000");
    expect(await takeDueMessages()).toBe(1);
    at("2025-03-05T12:00:00.000");
    await markSent(message.id);

    at("2025-03-05T15:00:00.000");
    await postponeByDay(message.id);

    expect(messageRow(message.id)).toMatchObject({
      unlock_at: "2025-03-06T14:00:00.000Z", // 15:00 local the next day
      notified_at: null,
      sent_at: "2025-03-05T11:00:00.000Z",
      created_at: "2025-03-04T07:00:00.000Z",
      updated_at: "2025-03-05T14:00:00.000Z",
      dirty: 1,
    });
    expect(await listMessages()).toEqual([{ ...message, unlockAt: "2025-03-06T14:00:00.000Z" }]);

    at("2025-03-06T14:59:59.999");
    expect(await takeDueMessages()).toBe(0);
    at("2025-03-06T15:00:00.000");
    expect(await takeDueMessages()).toBe(1);

    // Marked sent, so the start screen counts it neither as ready nor as a coming unlock.
    const [counts] = await journal.select(catalogue.dashboardCounts, ["2025-03-06T14:00:00.000Z"]);
    expect(counts).toEqual({ notes: 0, ready: 0, next_unlock: null });
  });

  it("marking sent twice keeps the first instant and moves the last change", async () => {
    at("2025-03-04T08:00:00.000Z");
    const message = await lockNewMessage("", "treść");
    at("2025-03-05T09:00:00.000Z");
    await markSent(message.id);
    at("2025-03-05T09:05:00.000Z");
    await markSent(message.id);

    expect(messageRow(message.id)).toMatchObject({
      sent_at: "2025-03-05T09:00:00.000Z",
      updated_at: "2025-03-05T09:05:00.000Z",
      dirty: 1,
    });
  });

  it("a deleted message is kept, never listed or announced, but still counted in the statistics", async () => {
    at("2025-03-01T08:00:00.000Z");
    const removed = await lockNewMessage("", "usunięta");
    const sent = await lockNewMessage("", "wysłana");
    const early = await lockNewMessage("", "sprzed miesiąca");
    journal.raw.prepare("UPDATE messages SET created_at = ? WHERE id = ?").run("2025-01-01T08:00:00.000Z", early.id);
    const locked = await lockNewMessage("", "jeszcze zablokowana");
    journal.raw.prepare("UPDATE messages SET unlock_at = ? WHERE id = ?").run("2025-03-10T08:00:00.000Z", locked.id);
    at("2025-03-02T09:00:00.000Z");
    await markSent(sent.id);
    await removeMessage(removed.id);

    expect(messageRow(removed.id)).toMatchObject({
      deleted_at: "2025-03-02T09:00:00.000Z",
      updated_at: "2025-03-02T09:00:00.000Z",
      dirty: 1,
    });
    expect((await listMessages()).map((message) => message.id)).toEqual([sent.id, early.id, locked.id]);
    expect(await takeDueMessages()).toBe(2);
    expect(messageRow(removed.id)).toMatchObject({ notified_at: null });

    const stats = (now: string, since: string) => journal.select(catalogue.messageStats, [now, since]);
    expect(await stats("2025-03-02T09:00:00.000Z", "2025-02-01T09:00:00.000Z")).toEqual([{ total: 2, sent: 1 }]);
    expect(await stats("2025-03-02T09:00:00.000Z", "2025-03-02T00:00:00.000Z")).toEqual([{ total: 0, sent: null }]);
  });

  it.each([
    ["postponeByDay", postponeByDay],
    ["markSent", markSent],
    ["removeMessage", removeMessage],
  ])("%s of an unknown id changes nothing", async (_name, operation) => {
    const message = await lockNewMessage("", "treść");
    const before = messageRow(message.id);
    await expect(operation("no-such-message")).resolves.toBeUndefined();
    expect(messageRow(message.id)).toEqual(before);
  });
});

it.each([
  ["lockNewMessage", () => lockNewMessage("", "treść")],
  ["listMessages", () => listMessages()],
  ["postponeByDay", () => postponeByDay("id")],
  ["markSent", () => markSent("id")],
  ["removeMessage", () => removeMessage("id")],
  ["takeDueMessages", () => takeDueMessages()],
])("%s fails before an owner is fixed", async (_name, operation) => {
  useLocalJournalForTests(async () => journal);
  await expect(operation()).rejects.toThrow("Wybierz dziennik.");
});
