// The orvelle password key of a session. Only the moments are fixed here: the key is
// derived at sign-in, while the password is at hand, and forgotten at sign-out. The key
// store itself comes with the orvelle screen.
import type { Session } from "@supabase/supabase-js";

/** Derives and stores the orvelle key of this session; the caller ignores a failure. */
export async function rememberPassword(_password: string, _session: Session): Promise<void> {}

/** Forgets the orvelle key stored for this session, if any. */
export async function forgetWrappingKey(_session: Session | null): Promise<void> {}
