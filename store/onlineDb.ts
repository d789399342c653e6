// The online journal arrives with the account; until then an owner's journal cannot open.
import type { JournalDb } from "./journalDb";

export async function openOnlineDb(_owner: string): Promise<JournalDb> {
  throw new Error("Nie udało się połączyć z dziennikiem. Spróbuj ponownie.");
}
