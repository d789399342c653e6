import type { JSX } from "preact";

/** Asked once per user on this device before the journal goes online; the way out is signing out. */
export function ConsentScreen(p: {
  email: string;
  busy: boolean;
  error: string;
  onConsent(): void;
  onSignOut(): void;
}): JSX.Element {
  return (
    <div class="gate-center">
      <section class="gate-consent" aria-labelledby="gate-consent-title">
        <h1 id="gate-consent-title" class="gate-consent__title">
          Dziennik online
        </h1>
        <p>
          Na koncie {p.email} możesz zapisywać nastrój, sen, informacje o lekach, myśli i wiadomości w Supabase. Będą
          dostępne na urządzeniach, na których się zalogujesz.
        </p>
        <button type="button" class="gate-button gate-button--primary gate-button--wide" onClick={p.onConsent}>
          Zgadzam się i otwieram dziennik online
        </button>
        <button type="button" class="gate-text-button" disabled={p.busy} onClick={p.onSignOut}>
          Wyloguj się
        </button>
        {p.error ? (
          <p class="gate-error" role="alert">
            {p.error}
          </p>
        ) : null}
      </section>
    </div>
  );
}
