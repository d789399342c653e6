// @vitest-environment happy-dom
// The page's invoke() as the host installs it (host/core/bridge/invoke.js), answered by a
// stand-in for the private world with the host's own wire texts.
import { readFileSync } from "node:fs";
import { URL as FileUrl } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import { leaveHost, pageIn } from "./testing/fakeHost";

const invokeScript = readFileSync(new FileUrl("../host/core/bridge/invoke.js", import.meta.url), "utf8");

/** Installs the host's invoke() on a fresh page whose channel answers every request with `wire`. */
function hostAnswering(wire: (request: { command: string; args: unknown }) => string | null): void {
  const scope = globalThis as { stillwrenHost?: unknown };
  delete scope.stillwrenHost;
  const listener = (event: Event) => {
    const text = (event as CustomEvent<string>).detail;
    const cut = text.indexOf("\n");
    const answer = wire(JSON.parse(text.slice(cut + 1)));
    if (answer === null) return; // no channel: the event is left alone
    event.preventDefault();
    const reply = `${text.slice(0, cut)}\n${answer}`;
    queueMicrotask(() => document.dispatchEvent(new CustomEvent("stillwren:reply", { detail: reply })));
  };
  document.addEventListener("stillwren:request", listener);
  listeners.push(listener);
  // In the web view the property can never be taken away again; here each test needs its own.
  new Function(invokeScript.replace("configurable: false", "configurable: true"))();
}

const listeners: EventListener[] = [];

afterEach(() => {
  for (const listener of listeners.splice(0)) document.removeEventListener("stillwren:request", listener);
  leaveHost();
});

/** The page's modules, loaded afresh on the page as it is now. */
async function page() {
  vi.resetModules();
  const [bridge, codes, problems] = await Promise.all([
    import("./hostBridge"),
    import("./errorCodes"),
    import("./journalProblem"),
  ]);
  return { ...bridge, ...codes, ...problems };
}

describe("invoke() in the desktop host", () => {
  it("resolves with the result and rejects with the reply's text, code and file", async () => {
    hostAnswering(({ command }) => {
      if (command === "app.name") return JSON.stringify({ ok: true, result: "stillwren" });
      if (command === "sql.load") {
        return JSON.stringify({
          ok: false,
          error: "database damaged (~/.config/com.stillwren.client/stillwren.db): quick_check: page 3",
          code: "database_damaged",
          file: "~/.config/com.stillwren.client/stillwren.db",
        });
      }
      return JSON.stringify({ ok: false, error: `unknown command: ${command}`, code: "unknown_command" });
    });
    const { invoke, isHosted, CodedError, journalProblemOf } = await page();
    expect(isHosted).toBe(true);
    await expect(invoke("app.name")).resolves.toBe("stillwren");

    const opening = await invoke("sql.load", { db: "sqlite:stillwren.db" }).catch((error: unknown) => error);
    expect(opening).toBeInstanceOf(CodedError);
    expect(opening).toMatchObject({
      message: "database damaged (~/.config/com.stillwren.client/stillwren.db): quick_check: page 3",
      code: "database_damaged",
      file: "~/.config/com.stillwren.client/stillwren.db",
    });
    expect(journalProblemOf(opening)).toEqual({ kind: "damaged", file: "~/.config/com.stillwren.client/stillwren.db" });

    const unknown = await invoke("fs.remove").catch((error: unknown) => error);
    expect(unknown).toMatchObject({ message: "unknown command: fs.remove", code: "unknown_command" });
    expect((unknown as { file?: string }).file).toBeUndefined();
    expect(journalProblemOf(unknown)).toBeNull();
  });

  it("says so when the reply cannot be read or the channel is missing", async () => {
    hostAnswering(({ command }) => (command === "broken" ? "{not json" : null));
    const { invoke } = await page();
    await expect(invoke("broken")).rejects.toMatchObject({
      message: "malformed reply from the host",
      code: "malformed_reply",
    });
    await expect(invoke("app.name")).rejects.toMatchObject({
      message: "the host channel is not available",
      code: "channel_unavailable",
    });
  });
});

describe("invoke() in a plain browser", () => {
  it("rejects with the Polish text and no_host", async () => {
    pageIn();
    const { invoke, isHosted, CodedError } = await page();
    expect(isHosted).toBe(false);
    const error = await invoke("app.name").catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(CodedError);
    expect(error).toMatchObject({ message: "Brak połączenia z programem stillwren.", code: "no_host" });
  });
});
