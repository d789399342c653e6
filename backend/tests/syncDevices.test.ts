// The exchange scenarios of the page's engine, run against the real backend: the same devices
// (SQLite replicas with the engine on them) meeting through journal_push and journal_pull.
import { afterAll, beforeAll } from "vitest";
import type { SyncBackend } from "../../store/sync/testing/devices";
import { describeSyncScenarios } from "../../store/sync/testing/scenarios";
import { newUser, startBackend, type SignedIn, type Standin } from "./harness";

let backend: Standin;
const users = new Map<string, SignedIn>();

beforeAll(async () => {
  backend = await startBackend();
});

afterAll(async () => {
  await backend?.stop();
});

function realBackend(): SyncBackend {
  return {
    async newUser() {
      const user = await newUser(backend);
      users.set(user.id, user);
      return user.id;
    },
    client(id) {
      const user = users.get(id)!;
      return async (fn, args) => {
        const { data, error, status } = await user.client.rpc(fn, args);
        return { data, error, status };
      };
    },
    // Another client of the account writes the table directly, as the phone app may.
    async write(id, table, row) {
      const values = Object.fromEntries(
        Object.entries(row).map(([key, value]) => [key, typeof value === "boolean" ? Number(value) : value]),
      );
      const client = users.get(id)!.client;
      // The stand-in has no upsert: change the row where it exists, else add it.
      const updated = await client.from(table).update(values).eq("id", row.id).select("id");
      if (updated.error) throw new Error(`${table}: ${updated.error.message}`);
      if (updated.data.length > 0) return;
      const { error } = await client.from(table).insert(values);
      if (error) throw new Error(`${table}: ${error.message}`);
    },
  };
}

describeSyncScenarios("the real backend", realBackend);
