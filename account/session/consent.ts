// The online-journal consent: given once per user on this device, removed at sign-out.

export const CONSENT_PREFIX = "stillwren.online-journal.";

export function consentKey(userId: string): string {
  return CONSENT_PREFIX + userId;
}

/** Only the exact value "yes" counts as consent. */
export function hasConsent(userId: string): boolean {
  try {
    return localStorage.getItem(consentKey(userId)) === "yes";
  } catch {
    return false;
  }
}

export function giveConsent(userId: string): void {
  try {
    localStorage.setItem(consentKey(userId), "yes");
  } catch (error) {
    // The consent then holds for this page only; the next start asks again.
    console.warn("online-journal consent", error);
  }
}

export function removeConsent(userId: string): void {
  localStorage.removeItem(consentKey(userId));
}
