// @vitest-environment happy-dom
// The online journal opened through the account's backend client, its network answered by a fake backend.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogue } from "../../store/catalogue";
import { ALREADY_STORED, NO_CONNECTION, openOnlineDb } from "../../store/onlineDb";
import { useBackendForTests } from "./backendClient";
import { FakeBackend } from "./testing/fakeBackend";

const owner = "3f1c2a4e-0000-4000-8000-00000000aaaa";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => vi.restoreAllMocks());

describe("openOnlineDb through the backend client", () => {
  let backend: FakeBackend;
  beforeEach(() => {
    localStorage.clear();
    backend = new FakeBackend();
    useBackendForTests({ url: backend.url, key: backend.key, fetch: backend.fetch });
  });
  afterEach(() => useBackendForTests(null));

  it("builds the handle without network traffic, then posts each statement to the function", async () => {
    backend.rpcAnswer = () => ({ status: 200, body: [{ value: "20:00" }] });
    const db = await openOnlineDb(owner);
    expect(backend.requests).toEqual([]);
    expect(await db.select(catalogue.setting, ["reminder"])).toEqual([{ value: "20:00" }]);
    const [request] = backend.sent("/rest/v1/rpc/journal_request");
    expect(request.method).toBe("POST");
    expect(request.body).toEqual({ owner, operation: "setting", args: ["reminder"] });
    expect(request.headers.apikey).toBe(backend.key);
  });

  it.each([
    ["the network is down", (b: FakeBackend) => (b.offline = true), NO_CONNECTION],
    [
      "the function refuses",
      (b: FakeBackend) =>
        (b.rpcAnswer = () => ({ status: 400, body: { code: "P0001", message: "unknown operation" } })),
      NO_CONNECTION,
    ],
    [
      "a unique index refuses",
      (b: FakeBackend) => (b.rpcAnswer = () => ({ status: 409, body: { code: "23505", message: "duplicate key" } })),
      ALREADY_STORED,
    ],
  ])("when %s the caller gets its message", async (_case, arrange, message) => {
    arrange(backend);
    const db = await openOnlineDb(owner);
    await expect(db.execute(catalogue.setSetting, ["k", "v"])).rejects.toThrow(message);
  });

  it("without a backend to reach, opening fails with the connection message", async () => {
    useBackendForTests(null);
    await expect(openOnlineDb(owner)).rejects.toThrow(NO_CONNECTION);
  });
});
