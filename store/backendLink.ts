// How the online journal reaches the backend. The store knows no account: the account's client
// hands this in when it loads. It lives apart from the online journal so that handing it in
// does not load that journal's code.
import type { RemoteCall } from "./onlineDb";

let reach: (() => Promise<RemoteCall> | null) | null = null;

/** `next` answers null when the program has no backend to reach. */
export function linkBackend(next: () => Promise<RemoteCall> | null): void {
  reach = next;
}

/** A caller of backend functions, or null when nothing can reach a backend. */
export function backendCall(): Promise<RemoteCall> | null {
  return reach ? reach() : null;
}
