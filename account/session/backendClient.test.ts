// @vitest-environment happy-dom
// The account's backend call for the journal's exchange, its network answered by a fake backend.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendCall } from "../../store/backendLink";
import { SESSION_STORAGE_KEY, useBackendForTests } from "./backendClient";
import { FakeBackend, sessionBody } from "./testing/fakeBackend";

const owner = "3f1c2a4e-0000-4000-8000-00000000aaaa";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe("the backend call of the journal's exchange", () => {
  let backend: FakeBackend;
  const ala = { id: owner, email: "ala@example.com" };
  beforeEach(() => {
    localStorage.clear();
    backend = new FakeBackend();
    useBackendForTests({ url: backend.url, key: backend.key, fetch: backend.fetch });
  });
  afterEach(() => useBackendForTests(null));

  async function call() {
    const reach = backendCall();
    expect(reach).not.toBeNull();
    return (await reach!)("journal_pull", { owner, since: 0 });
  }
  const tokenOf = (r: { headers: Record<string, string> }) => r.headers.authorization;

  it("sends the kept session's token, renews it once when the server calls it expired, and repeats", async () => {
    const account = backend.addAccount(ala.email, "x");
    localStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify({ ...sessionBody(account), access_token: "old" }));
    backend.rpcAnswer = () => ({ status: 200, body: { cursor: 7, more: false, rows: [], tags: [] } });
    const answers = [401];
    const fetch = backend.fetch;
    useBackendForTests({
      url: backend.url,
      key: backend.key,
      fetch: async (input, init) => {
        const response = await fetch(input, init);
        const status = String(input).includes("/rpc/") ? answers.shift() : undefined;
        return status
          ? new Response(JSON.stringify({ code: "PGRST301", message: "JWT expired" }), { status })
          : response;
      },
    });
    expect(await call()).toEqual({ data: { cursor: 7, more: false, rows: [], tags: [] }, error: null, status: 200 });
    const calls = backend.sent("/rest/v1/rpc/journal_pull");
    expect(calls.map(tokenOf)).toEqual(["Bearer old", expect.stringMatching(/^Bearer (?!old)/)]);
    expect(backend.sent("/auth/v1/token")).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(SESSION_STORAGE_KEY)!).access_token).not.toBe("old");
  });

  it.each([
    ["a token refused again after renewal", "again", 401, 1],
    ["a renewal the server refuses", "refused", 401, 1],
    ["a renewal without a connection", "renewal offline", 0, 1],
    ["no connection at all", "offline", 0, 0],
  ])("%s answers status %s with at most one renewal", async (_case, kind, status, renewals) => {
    const account = kind === "refused" ? ala : backend.addAccount(ala.email, "x");
    localStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify(sessionBody(account)));
    backend.rpcAnswer = () => ({ status: 401, body: { code: "PGRST301", message: "JWT expired" } });
    const fetch = backend.fetch;
    useBackendForTests({
      url: backend.url,
      key: backend.key,
      fetch: async (input, init) => {
        const isToken = String(input).includes("/token");
        backend.offline = kind === "offline" || (kind === "renewal offline" && isToken);
        return fetch(input, init);
      },
    });
    const result = await call();
    expect(result.status).toBe(status);
    expect(backend.sent("/auth/v1/token")).toHaveLength(renewals);
    expect(localStorage.getItem(SESSION_STORAGE_KEY) === null).toBe(kind === "refused");
  });
});
