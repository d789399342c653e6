import type { JSX } from "preact";
import type { JournalCounts } from "../../store/sync";
import { countsText } from "./accountWording";

export const STAYS_SEPARATE = "Dziennik na tym komputerze zostaje osobno i nic się w nim nie zmieni.";
export const LOCAL_NOTIFICATIONS =
  "Gdy otwarty jest dziennik konta, powiadomienia o wiadomościach z dziennika na tym komputerze pojawią się po jego otwarciu.";

/** Asked once per user on this device before the account's journal opens; the way out is signing out. */
export function ConsentScreen(p: {
  email: string;
  /** The local journal's counts, null while unknown or when it cannot be read. */
  local: JournalCounts | null;
  move: boolean;
  busy: boolean;
  error: string;
  onMove(move: boolean): void;
  onConsent(): void;
  onSignOut(): void;
}): JSX.Element {
  const { local } = p;
  const any = local !== null && local.entries + local.thoughts + local.messages + local.tags > 0;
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
        <p class="gate-consent__note">{STAYS_SEPARATE}</p>
        {any ? (
          <label class="gate-consent__move">
            <input
              type="checkbox"
              checked={p.move}
              disabled={p.busy}
              onChange={(event) => p.onMove(event.currentTarget.checked)}
            />
            <span>
              Przenieś wpisy z tego komputera na konto
              <span class="gate-consent__counts">{countsText(local)}</span>
            </span>
          </label>
        ) : null}
        {local !== null && local.messages > 0 ? <p class="gate-consent__note">{LOCAL_NOTIFICATIONS}</p> : null}
        <button
          type="button"
          class="gate-button gate-button--primary gate-button--wide"
          disabled={p.busy}
          onClick={p.onConsent}
        >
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
