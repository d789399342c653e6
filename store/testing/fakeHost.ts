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
  /** The arguments of each `command` the page sent, in order, refused ones included. */
  argsOf<T = Record<string, unknown>>(command: string): T[];
  /** From now on each `command` is recorded but waits to be answered until the returned function is called. */
  hold(command: string): () => void;
  /** Forgets the calls recorded so far. */
  forget(): void;
  /** Back to the answers it was made with, no calls and nothing held; for `beforeEach`. */
  reset(): void;
}

export function fakeHost(answers: Record<string, HostAnswer> = {}): FakeHost {
  const held = new Map<string, Promise<void>>();
  const made = { ...answers };
  const host: FakeHost = {
    calls: [],
    answers,
    invoke: async <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
      host.calls.push(args === undefined ? { command } : { command, args });
      await held.get(command);
      const answer = host.answers[command];
      if (!answer) throw new Error(`unknown command ${command}`);
      return (await answer(args)) as T;
    },
    argsOf: <T>(command: string) => host.calls.filter((call) => call.command === command).map((call) => call.args as T),
    hold(command) {
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      held.set(command, gate);
      return () => {
        if (held.get(command) === gate) held.delete(command);
        release();
      };
    },
    forget() {
      host.calls.length = 0;
    },
    reset() {
      host.answers = { ...made };
      host.calls.length = 0;
      held.clear();
    },
  };
  return host;
}

export interface NotificationHost extends FakeHost {
  /** Whether the host lets the page show notifications; a granted request sets it. */
  granted: boolean;
  /** What the host answers to a permission request. */
  request: string;
  /** When set, showing a notification fails with this text. */
  notifyError: string | null;
  /** What the page asked the host to show, in order, failed ones included. */
  notified(): { title: string; body: string }[];
}

/** A host whose notification service answers as its fields say; they can change between steps. */
export function notificationHost(
  settings: Partial<Pick<NotificationHost, "granted" | "request" | "notifyError">> = {},
): NotificationHost {
  const host = fakeHost({
    "notification.is_permission_granted": () => host.granted,
    "notification.request_permission": () => {
      if (host.request === "granted") host.granted = true;
      return host.request;
    },
    "notification.notify": () => {
      if (host.notifyError) throw new Error(host.notifyError);
      return null;
    },
  }) as NotificationHost;
  const reset = host.reset;
  host.reset = () => {
    reset();
    host.granted = settings.granted ?? true;
    host.request = settings.request ?? "granted";
    host.notifyError = settings.notifyError ?? null;
  };
  host.notified = () => host.argsOf("notification.notify");
  host.reset();
  return host;
}

const scope = globalThis as { stillwrenHost?: HostBridge };

/**
 * Marks the page as loaded by `host`, for a test file that imports the page's modules
 * statically: call it from `vi.hoisted`, which runs before those imports.
 */
export function hostThePage<H extends HostBridge>(host: H): H {
  scope.stillwrenHost = host;
  return host;
}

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
