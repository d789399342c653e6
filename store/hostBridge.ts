// The desktop host marks every page it loads with `stillwrenHost`; read once at start.

export interface HostBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}

const bridge: HostBridge | undefined = (globalThis as { stillwrenHost?: HostBridge }).stillwrenHost;

/** True inside the desktop host, false in a plain browser. */
export const isHosted = bridge !== undefined;

/** Calls a host operation; rejects with the host's error text. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!bridge) return Promise.reject(new Error("Brak połączenia z programem stillwren."));
  return bridge.invoke<T>(command, args);
}
