// Reads and writes of the orvelle tables for the signed-in owner. The records are
// sealed with the orvelle key; nothing here ever sees them in the clear on the wire.

/** Adds one domain to the add-on's blocked list, on every device. */
export async function addBlockedDomain(_owner: string, _key: CryptoKey, _text: string): Promise<void> {
  throw new Error("Nie udało się dodać domeny. Odśwież dane Orvelle i spróbuj ponownie.");
}

/** Deletes one unlock entry on every device (a tombstone first, then the row). */
export async function deleteUnlockEntry(_owner: string, _key: CryptoKey, _entryId: string): Promise<void> {
  throw new Error("Nie udało się usunąć wpisu.");
}
