// The desktop host marks every page it loads with `stillwrenHost`; read once at start.
import { CodedError, codedErrorOf } from "./errorCodes";

export interface HostBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}

const bridge: HostBridge | undefined = (globalThis as { stillwrenHost?: HostBridge }).stillwrenHost;

/** True inside the desktop host, false in a plain browser. */
export const isHosted = bridge !== undefined;

/** Calls a host operation; rejects with a CodedError: the host's error text, its code and, where it names one, its file. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!bridge) return Promise.reject(new CodedError("no_host", "Brak połączenia z programem stillwren."));
  return bridge.invoke<T>(command, args).catch((error: unknown) => {
    throw codedErrorOf(error);
  });
}
