// How the store reaches the backend. The store knows no account: the account's client hands
// this in when it loads. It lives apart from the exchange so that handing it in loads none of it.

/** What a backend call answers: data, or an error as the backend reports it. */
export interface RemoteResult {
  data: unknown;
  error: { message?: string; code?: string } | null;
  status?: number;
}

/** Calls a backend function with named JSON arguments. */
export type RemoteCall = (fn: string, args: Record<string, unknown>) => Promise<RemoteResult>;

let reach: (() => Promise<RemoteCall> | null) | null = null;

/** `next` answers null when the program has no backend to reach. */
export function linkBackend(next: () => Promise<RemoteCall> | null): void {
  reach = next;
}

/** A caller of backend functions, or null when nothing can reach a backend. */
export function backendCall(): Promise<RemoteCall> | null {
  return reach ? reach() : null;
}
