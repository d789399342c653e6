// Shared set-up of the backend tests: the stand-in and supabase-js clients for it.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { startBackend, type Standin, type StandinOptions } from "../standin/index.mjs";

// Node before 22 has no WebSocket; the realtime client is never used here.
class NoRealtime {
  constructor() {
    throw new Error("realtime is not used");
  }
}

export { startBackend, type Standin, type StandinOptions };

export function clientFor(backend: Standin, key = backend.publishableKey): SupabaseClient {
  return createClient(backend.url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: NoRealtime as never },
  });
}

export interface SignedIn {
  client: SupabaseClient;
  id: string;
  email: string;
  accessToken: string;
}

let counter = 0;

/** A new account, signed in (the stand-in must not require confirmation). */
export async function newUser(backend: Standin, password = "hasło-testowe-1"): Promise<SignedIn> {
  counter += 1;
  const email = `user${counter}.${Date.now()}@example.pl`;
  const client = clientFor(backend);
  const { data, error } = await client.auth.signUp({ email, password });
  if (error || !data.session) throw error ?? new Error("sign-up gave no session");
  return { client, id: data.session.user.id, email, accessToken: data.session.access_token };
}

/** The payload of a JWT, unverified. */
export function claimsOf(token: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString());
}
