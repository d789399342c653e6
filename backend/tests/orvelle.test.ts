// The orvelle tables through the data API, with the reads and writes the program makes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { clientFor, newUser, startBackend, type SignedIn, type Standin } from "./harness";

describe("orvelle tables", () => {
  let backend: Standin;
  let user: SignedIn;
  let other: SignedIn;

  beforeAll(async () => {
    backend = await startBackend();
    user = await newUser(backend);
    other = await newUser(backend);
  });

  afterAll(async () => {
    await backend?.stop();
  });

  it("a key record is read as one row or none", async () => {
    const read = () =>
      user.client
        .from("sync_key_fingerprints")
        .select("fingerprint, password_envelope")
        .eq("user_id", user.id)
        .maybeSingle();
    expect((await read()).data).toBeNull();
    const inserted = await user.client.from("sync_key_fingerprints").insert({ user_id: user.id, fingerprint: "f1" });
    expect(inserted.error).toBeNull();
    expect((await read()).data).toEqual({ fingerprint: "f1", password_envelope: "" });
  });

  it("settings: one row per user, updated only over the version that was read", async () => {
    const now = "2026-03-01T10:00:00.000Z";
    const insert = await user.client
      .from("user_settings")
      .insert({ user_id: user.id, encrypted_payload: "env-1", blocked: [], updated_at: now })
      .select("user_id");
    expect(insert.data).toEqual([{ user_id: user.id }]);
    const twice = await user.client.from("user_settings").insert({ user_id: user.id, encrypted_payload: "env-x" });
    expect(twice.status).toBe(409);

    const row = (await user.client.from("user_settings").select("*").eq("user_id", user.id).maybeSingle()).data;
    expect(row).toMatchObject({
      encrypted_payload: "env-1",
      blocked: [],
      unlock_mode: "PAUSE_AND_REASON",
      counter_show: true,
    });

    const save = (payload: string, read: string) =>
      user.client
        .from("user_settings")
        .update({ encrypted_payload: payload, blocked: [], updated_at: "2026-03-02T10:00:00.000Z" })
        .eq("user_id", user.id)
        .eq("updated_at", read)
        .select("user_id");
    expect((await save("env-2", row.updated_at)).data).toEqual([{ user_id: user.id }]);
    // Another device saved meanwhile: the stale version matches nothing.
    expect((await save("env-3", row.updated_at)).data).toEqual([]);
    const [stored] = await backend.query("select encrypted_payload from public.user_settings where user_id = $1", [
      user.id,
    ]);
    expect(stored.encrypted_payload).toBe("env-2");
  });

  it("history reads in pages by id, and deletes one row", async () => {
    const rows = Array.from({ length: 201 }, (_, i) => ({
      user_id: user.id,
      id: `h${String(i).padStart(3, "0")}`,
      encrypted_payload: `env-${i}`,
    }));
    expect((await user.client.from("unlock_history").insert(rows)).error).toBeNull();
    const pages: number[] = [];
    let last: string | null = null;
    for (;;) {
      let request = user.client.from("unlock_history").select("*").eq("user_id", user.id);
      if (last !== null) request = request.gt("id", last);
      const { data, error } = await request.order("id", { ascending: true }).limit(200);
      expect(error).toBeNull();
      pages.push(data!.length);
      if (data!.length === 0) break;
      last = data![data!.length - 1].id;
    }
    expect(pages).toEqual([200, 1, 0]);

    const tombstone = await user.client.from("unlock_history").insert({
      user_id: user.id,
      id: "delete-1",
      encrypted_payload: "env-tombstone",
      timestamp_ms: 0,
      duration_minutes: 0,
      url: "",
      rule: "",
      category: "",
      reason: "",
      kind: "",
    });
    expect(tombstone.error).toBeNull();
    const removal = await user.client.from("unlock_history").delete().eq("user_id", user.id).eq("id", "h007");
    expect(removal.error).toBeNull();
    const ids = (
      await backend.query<{ id: string }>("select id from public.unlock_history where user_id = $1", [user.id])
    ).map((row) => row.id);
    expect(ids).toHaveLength(201);
    expect(ids).toContain("delete-1");
    expect(ids).not.toContain("h007");
  });

  it.each([
    ["eq", (q: any) => q.eq("id", "h010"), ["h010"]],
    ["neq", (q: any) => q.neq("id", "h000").gte("id", "h").lte("id", "h002").order("id"), ["h001", "h002"]],
    ["gte and lt", (q: any) => q.gte("id", "h198").lt("id", "h200").order("id"), ["h198", "h199"]],
    ["in", (q: any) => q.in("id", ["h003", "h005", "nie-ma"]).order("id"), ["h003", "h005"]],
    ["is null", (q: any) => q.is("encrypted_payload", null), []],
    [
      "descending with limit",
      (q: any) => q.like("id", "h*").order("id", { ascending: false }).limit(2),
      ["h200", "h199"],
    ],
  ])("filter %s", async (_name, filter, expected) => {
    const { data, error } = await filter(user.client.from("unlock_history").select("id"));
    expect(error).toBeNull();
    expect(data.map((row: { id: string }) => row.id)).toEqual(expected);
  });

  it("another user and requests without a login reach none of these rows", async () => {
    for (const table of ["sync_key_fingerprints", "user_settings", "unlock_history"]) {
      const seen = await other.client.from(table).select("*");
      expect(seen.data).toEqual([]);
      const anon = await clientFor(backend).from(table).select("*");
      expect(anon.status).toBe(401);
    }
    // The password envelope is wrapped by the account password: no one else may even try it.
    const envelope = await other.client
      .from("sync_key_fingerprints")
      .select("password_envelope")
      .eq("user_id", user.id);
    expect(envelope.data).toEqual([]);
    const overwrite = await other.client
      .from("sync_key_fingerprints")
      .update({ password_envelope: "planted" })
      .eq("user_id", user.id)
      .select("user_id");
    expect(overwrite.data).toEqual([]);
    const [key] = await backend.query("select fingerprint from public.sync_key_fingerprints where user_id = $1", [
      user.id,
    ]);
    expect(key.fingerprint).toBe("f1");
    const foreign = await other.client.from("unlock_history").insert({ user_id: user.id, id: "planted" });
    expect(foreign.status).toBe(403);
    const wiped = await other.client.from("unlock_history").delete().eq("user_id", user.id).select("id");
    expect(wiped.data).toEqual([]);
    const [{ count }] = await backend.query(
      "select count(*)::int as count from public.unlock_history where user_id = $1",
      [user.id],
    );
    expect(count).toBe(201);
  });
});
