// The stand-in's auth interface through supabase-js, as the sign-in card uses it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { claimsOf, clientFor, newUser, startBackend, type Standin } from "./harness";

describe("auth", () => {
  let backend: Standin;
  let counter = 0;
  const address = (what: string) => `${what}${++counter}@example.pl`;
  const password = "  hasło ze spacjami  ";

  beforeAll(async () => {
    backend = await startBackend();
  });

  afterAll(async () => {
    await backend?.stop();
  });

  it("signs up without confirmation into a session with the service's claims", async () => {
    const email = address("ala");
    const { data, error } = await clientFor(backend).auth.signUp({ email, password });
    expect(error).toBeNull();
    const session = data.session!;
    expect(session.user.email).toBe(email);
    const claims = claimsOf(session.access_token);
    expect(claims).toMatchObject({ sub: session.user.id, role: "authenticated", aud: "authenticated", email });
    expect(typeof claims.session_id).toBe("string");
    expect(claims.exp).toBe((claims.iat as number) + 3600);
    expect(session.expires_at).toBe(claims.exp);

    // The password is kept only as a salted hash.
    const [stored] = await backend.query<{ encrypted_password: string }>(
      "select encrypted_password from auth.users where email = $1",
      [email],
    );
    expect(stored.encrypted_password).toMatch(/^scrypt\$/);
    expect(stored.encrypted_password).not.toContain(password.trim());

    const again = await clientFor(backend).auth.signUp({ email, password: "inne hasło" });
    expect(again.error?.message).toBe("User already registered");
  });

  it("signs in with the password exactly as typed, and refuses any other", async () => {
    const email = address("bartek");
    await clientFor(backend).auth.signUp({ email, password });
    const wrong = await clientFor(backend).auth.signInWithPassword({ email, password: password.trim() });
    expect(wrong.error?.message).toBe("Invalid login credentials");
    expect(wrong.error?.status).toBe(400);
    const unknown = await clientFor(backend).auth.signInWithPassword({ email: address("nikt"), password });
    expect(unknown.error?.message).toBe("Invalid login credentials");
    const right = await clientFor(backend).auth.signInWithPassword({ email, password });
    expect(right.error).toBeNull();
    expect(right.data.session?.user.email).toBe(email);
  });

  it("with confirmation on, a new account has no session until its address is confirmed", async () => {
    backend.setConfirmEmail(true);
    try {
      const email = address("celina");
      const client = clientFor(backend);
      const signUp = await client.auth.signUp({ email, password });
      expect(signUp.error).toBeNull();
      expect(signUp.data.session).toBeNull();
      expect(signUp.data.user?.email).toBe(email);

      const early = await client.auth.signInWithPassword({ email, password });
      expect(early.error?.message).toBe("Email not confirmed");
      await backend.confirmUser(email);
      const later = await client.auth.signInWithPassword({ email, password });
      expect(later.error).toBeNull();
      expect(later.data.session?.user.id).toBe(signUp.data.user?.id);

      // A taken address does not give itself away: the answer looks like a new account.
      const repeat = await clientFor(backend).auth.signUp({ email, password: "cokolwiek" });
      expect(repeat.error).toBeNull();
      expect(repeat.data.session).toBeNull();
      expect(repeat.data.user?.id).not.toBe(signUp.data.user?.id);
    } finally {
      backend.setConfirmEmail(false);
    }
  });

  it("refuses a malformed address and a short password", async () => {
    const bad = await clientFor(backend).auth.signUp({ email: "bez-małpy", password });
    expect(bad.error?.status).toBe(400);
    const short = await clientFor(backend).auth.signUp({ email: address("dorota"), password: "12345" });
    expect(short.error?.message).toMatch(/at least 6 characters/);
  });

  it("renews the session with a refresh token that works once", async () => {
    const user = await newUser(backend);
    const first = (await user.client.auth.getSession()).data.session!;
    const renewed = await user.client.auth.refreshSession();
    expect(renewed.error).toBeNull();
    const second = renewed.data.session!;
    expect(second.refresh_token).not.toBe(first.refresh_token);
    expect(claimsOf(second.access_token).session_id).toBe(claimsOf(first.access_token).session_id);
    expect(
      (await user.client.rpc("journal_request", { owner: user.id, operation: "entriesAll", args: [] })).error,
    ).toBeNull();

    // Two tabs renewing at once: the used token still works for a few seconds.
    const concurrent = await clientFor(backend).auth.refreshSession({ refresh_token: first.refresh_token });
    expect(concurrent.error).toBeNull();
    expect(claimsOf(concurrent.data.session!.access_token).session_id).toBe(claimsOf(first.access_token).session_id);

    // Later, the used token again is a leak: refused, and the session it belonged to ends.
    await backend.query("update auth.refresh_tokens set revoked_at = revoked_at - interval '1 minute' where revoked");
    const replay = await clientFor(backend).auth.refreshSession({ refresh_token: first.refresh_token });
    expect(replay.error?.message).toMatch(/Already Used/);
    const afterReplay = await clientFor(backend).auth.refreshSession({ refresh_token: second.refresh_token });
    expect(afterReplay.error?.message).toMatch(/Invalid Refresh Token/);

    const made = await clientFor(backend).auth.refreshSession({ refresh_token: "made-up" });
    expect(made.error?.status).toBe(400);
  });

  it("signs out this device only, and the ended session cannot come back", async () => {
    const user = await newUser(backend);
    const elsewhere = clientFor(backend);
    await elsewhere.auth.signInWithPassword({ email: user.email, password: "hasło-testowe-1" });
    const session = (await user.client.auth.getSession()).data.session!;

    expect((await user.client.auth.signOut({ scope: "local" })).error).toBeNull();
    expect((await user.client.auth.getSession()).data.session).toBeNull();

    const stale = await clientFor(backend).auth.getUser(session.access_token);
    // supabase-js turns the service's "session_not_found" into a missing-session error.
    expect(stale.data.user).toBeNull();
    expect(stale.error?.name).toBe("AuthSessionMissingError");
    const restored = await clientFor(backend).auth.setSession({
      access_token: session.access_token,
      refresh_token: session.refresh_token,
    });
    expect([400, 401, 403]).toContain(restored.error?.status);
    const refreshed = await clientFor(backend).auth.refreshSession({ refresh_token: session.refresh_token });
    expect(refreshed.error?.status).toBe(400);

    // The other device stays signed in.
    const other = await elsewhere.auth.getUser();
    expect(other.data.user?.email).toBe(user.email);
  });

  it("a handed-over session is taken up with setSession", async () => {
    const user = await newUser(backend);
    const session = (await user.client.auth.getSession()).data.session!;
    const device = clientFor(backend);
    const { data, error } = await device.auth.setSession({
      access_token: session.access_token,
      refresh_token: session.refresh_token,
    });
    expect(error).toBeNull();
    expect(data.user?.id).toBe(user.id);
  });

  it("refuses a request without the project's key", async () => {
    const response = await fetch(`${backend.url}/auth/v1/user`, { headers: { apikey: "sb_publishable_wrong" } });
    expect(response.status).toBe(401);
    const wrongKey = clientFor(backend, "sb_publishable_not_this_project_000000000000");
    const { error } = await wrongKey.auth.signInWithPassword({ email: address("ewa"), password });
    expect(error?.status).toBe(401);
  });

  it("answers a browser's preflight for its origin", async () => {
    const response = await fetch(`${backend.url}/rest/v1/rpc/journal_request`, {
      method: "OPTIONS",
      headers: {
        origin: "http://localhost:4173",
        "access-control-request-method": "POST",
        "access-control-request-headers": "apikey, authorization, content-type, x-client-info",
      },
    });
    expect(response.status).toBe(204);
    expect(response.headers.get("access-control-allow-origin")).toBe("http://localhost:4173");
    expect(response.headers.get("access-control-allow-headers")).toContain("apikey");
    expect(response.headers.get("access-control-allow-methods")).toContain("POST");
  });
});
