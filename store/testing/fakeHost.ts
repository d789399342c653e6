// The desktop host's bridge, faked for tests: the host is the outside of the page.
import { vi } from "vitest";
import type { HostBridge } from "../hostBridge";

export type HostCall = { command: string; args?: Record<string, unknown> };

/** What a command answers; throwing (or rejecting) is the host's refusal. */
export type HostAnswer = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeHost extends HostBridge {
  /** Every command the page sent, in order; `args` only when it sent some. */
  readonly calls: HostCall[];
  /** The commands the fake knows; change them between steps. Others fail as unknown. */
  answers: Record<string, HostAnswer>;
}

export function fakeHost(answers: Record<string, HostAnswer> = {}): FakeHost {
  const host: FakeHost = {
    calls: [],
    answers,
    invoke: async <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
      host.calls.push(args === undefined ? { command } : { command, args });
      const answer = host.answers[command];
      if (!answer) throw new Error(`unknown command ${command}`);
      return (await answer(args)) as T;
    },
  };
  return host;
}

const scope = globalThis as { stillwrenHost?: HostBridge };

/**
 * Loads the page's modules afresh as if `host` (or, without one, a plain browser) had loaded
 * the page: the bridge is read once, when its module loads. Import page modules after this.
 */
export function pageIn(host?: HostBridge): void {
  vi.resetModules();
  if (host) scope.stillwrenHost = host;
  else delete scope.stillwrenHost;
}

/** Takes the fake host away again; for `afterEach`. */
export function leaveHost(): void {
  delete scope.stillwrenHost;
}
