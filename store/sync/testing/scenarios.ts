// How two devices of one account meet through the server, written against any backend: the
// fake one in the unit tests, the real one through its client. What the server holds is looked
// at through a third device that pulls everything, so no scenario needs to see inside it.
import { afterEach, describe, expect, it } from "vitest";
import { catalogue } from "../../catalogue";
import { openSqliteJournal } from "../../testing/sqliteJournal";
import { moveLocalJournal } from "../move";
import {
  dirtyCount,
  liveEntries,
  openDevice,
  otherVersions,
  saveDay,
  type SyncBackend,
  type TestDevice,
  world,
  type World,
} from "./devices";

const HOUR = 3_600_000;
const day = "2025-03-10";

export function describeSyncScenarios(name: string, makeBackend: () => Promise<SyncBackend> | SyncBackend): void {
  describe(`exchange between devices (${name})`, () => {
    let opened: TestDevice[] = [];
    afterEach(() => {
      for (const device of opened) device.close();
      opened = [];
    });

    async function account(skews: number[] = [0, 0], pageSize?: number) {
      const backend = await makeBackend();
      const user = await backend.newUser();
      const time = world();
      const devices = skews.map((skewMs) => openDevice(backend, user, time, { skewMs, pageSize }));
      opened.push(...devices);
      // Past the round each device starts with, so every later round is one the scenario asks for.
      for (const device of devices) await device.sync.syncNow();
      const fresh = () => {
        const device = openDevice(backend, user, time);
        opened.push(device);
        return device;
      };
      return { backend, user, time, devices, fresh };
    }

    /** What a device that only pulls sees: the server's live entries. */
    async function serverEntries(fresh: () => TestDevice) {
      const device = fresh();
      expect((await device.sync.syncNow()).kind).toBe("synced");
      return liveEntries(device);
    }

    async function sharedDay(a: TestDevice, b: TestDevice, time: World) {
      await saveDay(a, day, { note: "rano" });
      await a.sync.syncNow();
      await b.sync.syncNow();
      expect(liveEntries(b)[day].note).toBe("rano");
      time.advance(HOUR);
    }

    it.each([
      ["the older edit reaches the server first", "A", "B"],
      ["the newer edit reaches the server first", "B", "A"],
    ])(
      "offline edits of one entry on two devices: %s; the newer stays, the other is kept",
      async (_, first, second) => {
        const { devices, time, fresh } = await account();
        const [a, b] = devices;
        await sharedDay(a, b, time);
        a.online = b.online = false;
        await saveDay(a, day, { note: "wersja A", mood: 2 });
        time.advance(60_000);
        await saveDay(b, day, { note: "wersja B", mood: 5 });
        expect((await a.sync.syncNow()).kind).toBe("offline");
        expect((await b.sync.syncNow()).kind).toBe("offline");

        a.online = b.online = true;
        const byName = { A: a, B: b };
        await byName[first as "A" | "B"].sync.syncNow();
        await byName[second as "A" | "B"].sync.syncNow();
        await byName[first as "A" | "B"].sync.syncNow();

        for (const device of [a, b]) expect(liveEntries(device)[day]).toMatchObject({ note: "wersja B", mood: 5 });
        expect((await serverEntries(fresh))[day]).toMatchObject({ note: "wersja B", mood: 5 });
        // The device that met the other version keeps it beside the live one.
        const kept = [...otherVersions(a), ...otherVersions(b)];
        expect(kept).toEqual([["day_entries", liveEntries(a)[day].id, "wersja A"]]);
        expect(dirtyCount(a) + dirtyCount(b)).toBe(0);
      },
    );

    it.each([
      ["ahead by an hour", HOUR, "wersja A"],
      ["behind by an hour", -HOUR, "wersja B"],
    ])(
      "a device whose clock is %s: the versions are weighed by their stamps, the same way on both",
      async (_, skew, winner) => {
        const { devices, time, fresh } = await account([skew, 0]);
        const [a, b] = devices;
        await sharedDay(a, b, time);
        a.online = false;
        await saveDay(a, day, { note: "wersja A" });
        time.advance(10 * 60_000);
        await saveDay(b, day, { note: "wersja B" });
        await b.sync.syncNow();
        a.online = true;
        await a.sync.syncNow();
        await b.sync.syncNow();
        for (const device of [a, b]) expect(liveEntries(device)[day].note).toBe(winner);
        expect((await serverEntries(fresh))[day].note).toBe(winner);
        const loser = winner === "wersja A" ? "wersja B" : "wersja A";
        expect(otherVersions(a).map(([, , note]) => note)).toEqual([loser]);
      },
    );

    type Deletion = {
      table: "day_entries" | "messages";
      make: (device: TestDevice) => Promise<string>;
      remove: (device: TestDevice, id: string) => Promise<void>;
      edit: (device: TestDevice, id: string) => Promise<void>;
      live: (device: TestDevice, id: string) => unknown;
    };
    const entryDeletion: Deletion = {
      table: "day_entries",
      make: (device) => saveDay(device, day, { note: "rano" }),
      // No screen deletes an entry; another client of the account may.
      remove: async (device, id) => {
        device.replica.raw
          .prepare("UPDATE day_entries SET deleted_at = ?, updated_at = ?, dirty = 1 WHERE id = ?")
          .run(device.stamp(), device.stamp(), id);
      },
      edit: async (device) => void (await saveDay(device, day, { note: "poprawione" })),
      live: (device, id) =>
        device.replica.raw.prepare("SELECT note FROM day_entries WHERE id = ? AND deleted_at IS NULL").get(id)?.note,
    };
    const messageDeletion: Deletion = {
      table: "messages",
      make: async (device) => {
        const id = crypto.randomUUID();
        const at = device.stamp();
        await device.db.execute(catalogue.lockMessage, [id, "Ania", "treść", "2025-03-11T08:00:00.000Z", at]);
        return id;
      },
      remove: async (device, id) => void (await device.db.execute(catalogue.deleteMessage, [device.stamp(), id])),
      edit: async (device, id) =>
        void (await device.db.execute(catalogue.postponeMessage, ["2025-03-12T08:00:00.000Z", device.stamp(), id])),
      live: (device, id) =>
        device.replica.raw.prepare("SELECT unlock_at FROM messages WHERE id = ? AND deleted_at IS NULL").get(id)
          ?.unlock_at,
    };
    it.each([
      ["an entry, deleted first and edited later", entryDeletion, "delete-then-edit", "poprawione"],
      ["an entry, edited first and deleted later", entryDeletion, "edit-then-delete", "poprawione"],
      ["a message, deleted first and postponed later", messageDeletion, "delete-then-edit", "2025-03-12T08:00:00.000Z"],
      ["a message, postponed first and deleted later", messageDeletion, "edit-then-delete", "2025-03-12T08:00:00.000Z"],
    ])("%s on two devices: the edit stays, on both", async (_, kind, order, edited) => {
      const { devices, time } = await account();
      const [a, b] = devices;
      const id = await kind.make(a);
      await a.sync.syncNow();
      await b.sync.syncNow();
      a.online = b.online = false;
      if (order === "delete-then-edit") {
        await kind.remove(a, id);
        time.advance(60_000);
        await kind.edit(b, id);
      } else {
        await kind.edit(b, id);
        time.advance(60_000);
        await kind.remove(a, id);
      }
      a.online = b.online = true;
      for (const device of [a, b, a, b]) await device.sync.syncNow();
      expect(kind.live(a, id)).toBe(edited);
      expect(kind.live(b, id)).toBe(edited);
      // A deletion holds nothing a person wrote: it is not kept as the other version.
      expect([...otherVersions(a), ...otherVersions(b)]).toEqual([]);
    });

    it.each([
      ["the second device's entry is newer", "z drugiego"],
      ["the first device's entry is newer", "z pierwszego"],
    ])("the same day made on both devices offline: %s; they meet on the server's id", async (_, newer) => {
      const { devices, time, fresh } = await account();
      const [a, b] = devices;
      a.online = b.online = false;
      if (newer === "z drugiego") {
        await saveDay(a, day, { note: "z pierwszego" });
        time.advance(60_000);
        await saveDay(b, day, { note: "z drugiego" });
      } else {
        await saveDay(b, day, { note: "z drugiego" });
        time.advance(60_000);
        await saveDay(a, day, { note: "z pierwszego" });
      }
      const firstId = liveEntries(a)[day].id;
      a.online = b.online = true;
      for (const device of [a, b, a]) expect((await device.sync.syncNow()).kind).toBe("synced");

      const server = await serverEntries(fresh);
      expect(server[day]).toMatchObject({ id: firstId, note: newer });
      for (const device of [a, b]) {
        expect(liveEntries(device)).toEqual(server);
        expect(device.replica.raw.prepare("SELECT count(*) AS n FROM day_entries").get()?.n).toBe(1);
      }
      const loser = newer === "z drugiego" ? "z pierwszego" : "z drugiego";
      expect(otherVersions(b)).toEqual([["day_entries", firstId, loser]]);
    });

    it("a write made while a round is under way stays waiting and goes with the next round", async () => {
      const { devices, time, fresh } = await account();
      const [a] = devices;
      await saveDay(a, day, { note: "pierwsza" });
      a.beforeCall = async (fn) => {
        if (fn !== "journal_push") return;
        a.beforeCall = null;
        time.advance(1000);
        await saveDay(a, day, { note: "druga" });
      };
      expect((await a.sync.syncNow()).pending).toBe(1);
      expect(dirtyCount(a)).toBe(1);
      expect((await serverEntries(fresh))[day].note).toBe("pierwsza");

      expect((await a.sync.syncNow()).pending).toBe(0);
      expect(dirtyCount(a)).toBe(0);
      expect((await serverEntries(fresh))[day].note).toBe("druga");
      // Its own earlier version is no conflict.
      expect(otherVersions(a)).toEqual([]);
    });

    it("rows written by another client of the account arrive, and a message keeps when this device notified", async () => {
      const { backend, user, devices } = await account();
      const [a] = devices;
      const stamp = "2025-03-10T07:00:00.000Z";
      await backend.write(user, "day_entries", {
        id: crypto.randomUUID(),
        day,
        mood: 4,
        anxiety: 2,
        legacy_mood_10: null,
        legacy_anxiety_10: null,
        sleep_hours: 6.5,
        rescue_med: true,
        workout: false,
        walk: true,
        note: "z telefonu",
        created_at: stamp,
        updated_at: stamp,
        deleted_at: null,
        custom_tags: '["joga"]',
      });
      const thought = crypto.randomUUID();
      await backend.write(user, "thoughts", {
        id: thought,
        body: "myśl z telefonu",
        visible_from: "2025-03-11T05:00:00.000Z",
        status: "parked",
        reviewed_at: null,
        created_at: stamp,
        updated_at: stamp,
        deleted_at: null,
      });
      const message = {
        id: crypto.randomUUID(),
        recipient: "Ania",
        body: "list",
        unlock_at: "2025-03-09T08:00:00.000Z",
        created_at: stamp,
        updated_at: stamp,
        deleted_at: null,
        sent_at: null,
      };
      await backend.write(user, "messages", message);
      expect((await a.sync.syncNow()).kind).toBe("synced");
      expect(
        a.replica.raw
          .prepare("SELECT day, mood, sleep_hours, rescue_med, walk, note, custom_tags, dirty FROM day_entries")
          .all(),
      ).toEqual([
        {
          day,
          mood: 4,
          sleep_hours: 6.5,
          rescue_med: 1,
          walk: 1,
          note: "z telefonu",
          custom_tags: '["joga"]',
          dirty: 0,
        },
      ]);
      expect(await a.db.select(catalogue.reviewThoughts, ["2025-03-11T06:00:00.000Z"])).toMatchObject([
        { id: thought, body: "myśl z telefonu" },
      ]);
      await a.db.execute(catalogue.markNotified, ["2025-03-10T09:00:00.000Z"]);
      await backend.write(user, "messages", {
        ...message,
        sent_at: "2025-03-10T10:00:00.000Z",
        updated_at: "2025-03-10T10:00:00.000Z",
      });
      await a.sync.syncNow();
      expect(a.replica.raw.prepare("SELECT sent_at, notified_at, dirty FROM messages").all()).toEqual([
        { sent_at: "2025-03-10T10:00:00.000Z", notified_at: "2025-03-10T09:00:00.000Z", dirty: 0 },
      ]);
    });

    it("a pull cut off between pages keeps what came and takes the rest next time", async () => {
      const { backend, user, devices } = await account([0], 2);
      const [a] = devices;
      for (let i = 1; i <= 5; i++) {
        const stamp = `2025-03-0${i}T08:00:00.000Z`;
        await backend.write(user, "thoughts", {
          id: `00000000-0000-4000-8000-00000000000${i}`,
          body: `myśl ${i}`,
          visible_from: stamp,
          status: "parked",
          reviewed_at: null,
          created_at: stamp,
          updated_at: stamp,
          deleted_at: null,
        });
      }
      let pulls = 0;
      a.beforeCall = (fn) => {
        if (fn === "journal_pull" && ++pulls === 2) throw new TypeError("Failed to fetch");
      };
      expect((await a.sync.syncNow()).kind).toBe("offline");
      const bodies = () =>
        a.replica.raw
          .prepare("SELECT body FROM thoughts ORDER BY body")
          .all()
          .map((r) => r.body);
      expect(bodies()).toEqual(["myśl 1", "myśl 2"]);
      const cursor = () =>
        Number(a.replica.raw.prepare("SELECT value FROM sync_state WHERE key = 'cursor'").get()?.value);
      const revisionOfSecond = Number(
        a.replica.raw.prepare("SELECT revision FROM sync_rows WHERE id LIKE '%2'").get()?.revision,
      );
      expect(cursor()).toBe(revisionOfSecond);

      expect((await a.sync.syncNow()).kind).toBe("synced");
      expect(bodies()).toEqual(["myśl 1", "myśl 2", "myśl 3", "myśl 4", "myśl 5"]);
      expect(dirtyCount(a)).toBe(0);
    });

    it("tags added and removed on two devices end up the same set on both", async () => {
      const { devices } = await account();
      const [a, b] = devices;
      await a.db.execute(catalogue.addActivityTag, ["czytanie", "Czytanie"]);
      await a.sync.syncNow();
      await b.sync.syncNow();
      a.online = b.online = false;
      await a.db.execute(catalogue.addActivityTag, ["joga", "Joga"]);
      await a.db.execute(catalogue.removeActivityTag, ["czytanie"]);
      await b.db.execute(catalogue.addActivityTag, ["basen", "Basen"]);
      await b.db.execute(catalogue.addActivityTag, ["joga", "joga"]);
      expect(await b.sync.pendingChanges()).toBe(2);
      a.online = b.online = true;
      for (const device of [a, b, a]) await device.sync.syncNow();
      const tags = (device: TestDevice) =>
        device.replica.raw
          .prepare("SELECT name_key FROM activity_tags ORDER BY name_key")
          .all()
          .map((r) => r.name_key);
      expect(tags(a)).toEqual(["basen", "joga"]);
      expect(tags(b)).toEqual(["basen", "joga"]);
      expect(await a.sync.pendingChanges()).toBe(0);
      expect(await b.sync.pendingChanges()).toBe(0);

      // Taken out while a round is under way: the server's list does not bring it back.
      a.beforeCall = async (fn) => {
        if (fn !== "journal_push" && fn !== "journal_pull") return;
        a.beforeCall = null;
        await a.db.execute(catalogue.removeActivityTag, ["basen"]);
      };
      await saveDay(a, day, { note: "żeby było co wysłać" });
      expect(await a.sync.syncNow()).toMatchObject({ pending: 1 });
      expect(tags(a)).toEqual(["joga"]);
      await a.sync.syncNow();
      await b.sync.syncNow();
      expect(tags(b)).toEqual(["joga"]);
    });

    it("moving the journal kept without an account: a day both have keeps both versions", async () => {
      const { devices, time, fresh } = await account();
      const [a, b] = devices;
      await saveDay(b, "2025-03-02", { note: "konto, starsze" });
      await saveDay(b, "2025-03-03", { note: "konto, nowsze" });
      time.advance(HOUR);
      await b.sync.syncNow();
      const local = openSqliteJournal();
      try {
        const insert = local.raw.prepare(
          "INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at) VALUES (?, ?, 3, 3, ?, ?, ?)",
        );
        insert.run("local-1", "2025-03-01", "tylko lokalnie", "2025-03-01T20:00:00.000Z", "2025-03-01T20:00:00.000Z");
        insert.run("local-2", "2025-03-02", "lokalnie, nowsze", "2025-03-02T20:00:00.000Z", time.now.toISOString());
        insert.run(
          "local-3",
          "2025-03-03",
          "lokalnie, starsze",
          "2025-03-03T06:00:00.000Z",
          "2025-03-03T06:00:00.000Z",
        );
        local.raw
          .prepare(
            "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at) VALUES ('t-1', 'myśl', 'v', 'c', 'u')",
          )
          .run();
        local.raw.prepare("INSERT INTO activity_tags (name_key, name, slot) VALUES ('joga', 'Joga', 1)").run();
        const before = local.raw.prepare("SELECT * FROM day_entries ORDER BY id").all();

        await a.sync.syncNow();
        const counts = await moveLocalJournal(local, a.db, time.now);
        expect(counts).toEqual({ entries: 3, thoughts: 1, messages: 0, tags: 1 });
        const accountId = liveEntries(b)["2025-03-02"].id;
        const newerId = liveEntries(b)["2025-03-03"].id;
        expect(liveEntries(a)).toEqual({
          "2025-03-01": { id: "local-1", note: "tylko lokalnie", mood: 3 },
          "2025-03-02": { id: accountId, note: "lokalnie, nowsze", mood: 3 },
          "2025-03-03": { id: newerId, note: "konto, nowsze", mood: 3 },
        });
        expect(otherVersions(a)).toEqual(
          [
            ["day_entries", accountId, "konto, starsze"],
            ["day_entries", newerId, "lokalnie, starsze"],
          ].sort(),
        );
        // Moving twice moves nothing new.
        const kept = otherVersions(a);
        const waiting = dirtyCount(a);
        await moveLocalJournal(local, a.db, time.now);
        expect(otherVersions(a)).toEqual(kept);
        expect(dirtyCount(a)).toBe(waiting);
        expect(local.raw.prepare("SELECT * FROM day_entries ORDER BY id").all()).toEqual(before);

        expect((await a.sync.syncNow()).kind).toBe("synced");
        expect(await serverEntries(fresh)).toEqual(liveEntries(a));
      } finally {
        local.close();
      }
    });
  });
}
