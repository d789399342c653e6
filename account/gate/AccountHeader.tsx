import type { JSX } from "preact";

/** The row above the shell: whose journal this is, and the way in or out of the account. */
export function AccountHeader(p: {
  email: string | null;
  busy: boolean;
  error: string;
  onSignOut(): void;
  onSignIn(): void;
}): JSX.Element {
  return (
    <header class="account-header">
      <span class="account-header__who">{p.email ?? "Dziennik lokalny"}</span>
      {p.email !== null ? (
        <button type="button" class="gate-text-button account-header__action" disabled={p.busy} onClick={p.onSignOut}>
          Wyloguj się
        </button>
      ) : (
        <button type="button" class="gate-text-button account-header__action" onClick={p.onSignIn}>
          Zaloguj się
        </button>
      )}
      {p.error ? (
        <p class="gate-error account-header__error" role="alert">
          {p.error}
        </p>
      ) : null}
    </header>
  );
}
