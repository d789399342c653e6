import type { JSX } from "preact";
import wordmark from "../../assets/desktop-wordmark.svg";

export const WORKS_WITHOUT_ACCOUNT = "Dziennik działa na tym komputerze także bez konta.";

export interface SignInFields {
  email: string;
  password: string;
}

/** The card that signs in, signs up, or lets the person go on without an account. */
export function SignInCard(p: {
  fields: SignInFields;
  busy: boolean;
  info: string;
  error: string;
  onFields(fields: SignInFields): void;
  onSubmit(create: boolean): void;
  onGuest(): void;
}): JSX.Element {
  const { fields, busy } = p;
  return (
    <div class="gate-center">
      <div class="card gate-card">
        <img class="gate-icon" src="/icons/192x192.png" alt="" width={48} height={48} />
        <h1 class="gate-title">
          <img class="wordmark" src={wordmark} alt="stillwren" />
        </h1>
        <p class="gate-lead">Na komputerze, telefonie i w dodatku Orvelle używaj tego samego adresu e-mail i hasła.</p>
        <form
          class="gate-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            p.onSubmit(false);
          }}
        >
          <input
            class="text-field"
            type="email"
            name="email"
            placeholder="E-mail"
            autoComplete="email"
            aria-label="E-mail"
            disabled={busy}
            value={fields.email}
            onInput={(event) => p.onFields({ ...fields, email: event.currentTarget.value })}
          />
          <input
            class="text-field"
            type="password"
            name="password"
            placeholder="Hasło (min. 6 znaków)"
            autoComplete="current-password"
            aria-label="Hasło"
            disabled={busy}
            value={fields.password}
            onInput={(event) => p.onFields({ ...fields, password: event.currentTarget.value })}
          />
          <div class="gate-buttons">
            <button type="submit" class="gate-button gate-button--primary" disabled={busy}>
              {busy ? "Łączenie…" : "Zaloguj się"}
            </button>
            <button
              type="button"
              class="gate-button gate-button--framed"
              disabled={busy}
              onClick={() => p.onSubmit(true)}
            >
              Załóż konto
            </button>
            {/* An equal choice: the same button, next in the tab order. */}
            <button
              type="button"
              class="gate-button gate-button--framed gate-button--guest"
              disabled={busy}
              onClick={p.onGuest}
            >
              Korzystaj bez konta
            </button>
          </div>
        </form>
        <p class="gate-without">{WORKS_WITHOUT_ACCOUNT}</p>
        {/* Space kept for the lines below, so the card does not move when one appears. */}
        <div class="gate-messages">
          {p.info ? (
            <p class="gate-info" role="status">
              {p.info}
            </p>
          ) : null}
          {p.error ? (
            <p class="gate-error" role="alert">
              {p.error}
            </p>
          ) : null}
        </div>
      </div>
    </div>
  );
}
