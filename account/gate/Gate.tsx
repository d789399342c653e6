// The page's root: restores the account, asks to sign in (or go on without an account),
// asks once for the online journal, then fixes the journal owner and shows that owner's journal.
import { Fragment, type JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { device } from "../../store/device/device";
import { fixJournalOwner, type JournalOwner } from "../../store/journal";
import { AccountHeader } from "./AccountHeader";
import { ConsentScreen } from "./ConsentScreen";
import {
  giveConsent,
  hasConsent,
  onSessionChange,
  restoreSession,
  signInOrSignUp,
  signOut,
  type Session,
} from "../session";
import { SignInCard, type SignInFields } from "./SignInCard";
import "./gate.css";

export const RESTORE_FAILED = "Sprawdź połączenie i otwórz aplikację ponownie.";
export const MISSING_FIELDS = "Podaj adres e-mail i hasło.";
export const CONFIRM_EMAIL = "Sprawdź skrzynkę i potwierdź adres e-mail, aby się zalogować.";
export const SIGN_IN_FAILED = "Nie udało się zalogować.";
export const SIGN_OUT_FAILED = "Nie udało się wylogować. Sprawdź połączenie.";

type Decision = { kind: "card" } | { kind: "consent"; session: Session } | { kind: "journal"; owner: JournalOwner };

/** The journal shown in this page, once the gate has let the person in. */
interface Opened {
  owner: JournalOwner;
  email: string | null;
}

/** What the gate shows once it has let the person in: the journal of `owner`. */
export type JournalScreen = (owner: JournalOwner) => JSX.Element;

export function Gate(p: { journal: JournalScreen }): JSX.Element | null {
  const [session, setSession] = useState<Session | null>(null);
  const [ready, setReady] = useState(false);
  const [restoreFailed, setRestoreFailed] = useState(false);
  const [restoreRound, setRestoreRound] = useState(0);
  const [guest, setGuest] = useState(false);
  const [fields, setFields] = useState<SignInFields>({ email: "", password: "" });
  const [busy, setBusy] = useState(false);
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");
  const [consentedUser, setConsentedUser] = useState("");
  // Set at once, so a second click before the next redraw cannot start another request.
  const busyNow = useRef(false);
  const signingOut = useRef(false);
  const opened = useRef<Opened | null>(null);
  const reloading = useRef(false);

  useEffect(() => {
    let live = true;
    const stop = onSessionChange((next) => {
      // A sign-out reloads the page; its own event would only flash the card first.
      if (live && !signingOut.current) setSession(next);
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  useEffect(() => {
    let live = true;
    restoreSession(device().receivesAccountHandOff).then(
      (restored) => {
        if (!live) return;
        setSession(restored);
        setReady(true);
      },
      (failure) => {
        if (!live) return;
        console.warn("restoring the account session", failure);
        setRestoreFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [restoreRound]);

  function retryRestore() {
    setRestoreFailed(false);
    setRestoreRound((round) => round + 1);
  }

  function goOnAsGuest() {
    setGuest(true);
    setReady(true);
  }

  async function submit(create: boolean) {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setError("");
    setInfo("");
    try {
      if (fields.email.trim() === "" || fields.password === "") {
        setError(MISSING_FIELDS);
        return;
      }
      const signedIn = await signInOrSignUp(fields.email, fields.password, create);
      setFields((current) => ({ ...current, password: "" }));
      if (signedIn) setSession(signedIn);
      else setInfo(CONFIRM_EMAIL);
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : "";
      setError(message || SIGN_IN_FAILED);
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  }

  async function leave() {
    if (busyNow.current || !session) return;
    busyNow.current = true;
    signingOut.current = true;
    setBusy(true);
    try {
      await signOut(session);
      // The page reloads; stay busy until it goes.
    } catch (failure) {
      console.warn("signing out", failure);
      signingOut.current = false;
      busyNow.current = false;
      setError(SIGN_OUT_FAILED);
      setBusy(false);
    }
  }

  function consent(user: Session["user"]) {
    giveConsent(user.id);
    setConsentedUser(user.id);
  }

  if (!ready) {
    return (
      <div class="gate-center gate-loading">
        <p role="status">{restoreFailed ? RESTORE_FAILED : "Otwieranie konta…"}</p>
        {restoreFailed ? (
          <div class="gate-loading__actions">
            <button type="button" class="gate-button gate-button--primary" onClick={retryRestore}>
              Spróbuj ponownie
            </button>
            <button type="button" class="gate-guest" onClick={goOnAsGuest}>
              Korzystaj bez konta
            </button>
          </div>
        ) : null}
      </div>
    );
  }

  function decide(): Decision {
    if (!session && !guest) return { kind: "card" };
    if (session && consentedUser !== session.user.id && !hasConsent(session.user.id)) {
      return { kind: "consent", session };
    }
    return { kind: "journal", owner: session ? session.user.id : null };
  }

  const decision = decide();
  const screen =
    decision.kind === "card" ? (
      <SignInCard
        fields={fields}
        busy={busy}
        info={info}
        error={error}
        onFields={setFields}
        onSubmit={submit}
        onGuest={() => {
          // A sign-in error belongs to the card; it does not follow into the journal.
          setError("");
          setInfo("");
          setGuest(true);
        }}
      />
    ) : decision.kind === "consent" ? (
      <ConsentScreen
        email={decision.session.user.email ?? ""}
        busy={busy}
        error={error}
        onConsent={() => consent(decision.session.user)}
        onSignOut={leave}
      />
    ) : null;

  const shown = opened.current;
  if (!shown) {
    if (decision.kind !== "journal") return screen;
    // A different owner fixed earlier in this page reloads it.
    if (!fixJournalOwner(decision.owner)) return null;
    opened.current = { owner: decision.owner, email: session?.user.email ?? null };
    return <JournalLayout journal={p.journal} opened={opened.current} busy={busy} error={error} onSignOut={leave} />;
  }

  // The local journal stays as it is, whatever happens to a session meanwhile.
  if (shown.owner === null) {
    return <JournalLayout journal={p.journal} opened={shown} busy={busy} error={error} onSignOut={leave} />;
  }
  if (decision.kind === "journal") {
    // Another owner reloads the page (once); until it goes, what is shown stays.
    if (decision.owner !== shown.owner && !reloading.current) reloading.current = !fixJournalOwner(decision.owner);
    return <JournalLayout journal={p.journal} opened={shown} busy={busy} error={error} onSignOut={leave} />;
  }
  // The session ended in the background: the card lies over the journal, so nothing being
  // written below it is lost, and signing in again as the same person carries on.
  return (
    <JournalLayout journal={p.journal} opened={shown} busy={busy} error={error} onSignOut={leave}>
      {screen}
    </JournalLayout>
  );
}

function JournalLayout(p: {
  journal: JournalScreen;
  opened: Opened;
  busy: boolean;
  error: string;
  onSignOut(): void;
  children?: JSX.Element | null;
}): JSX.Element {
  const covered = p.children != null;
  const { owner, email } = p.opened;
  return (
    <div class="journal-layout">
      <div class="journal-layout__page" inert={covered} aria-hidden={covered ? "true" : undefined}>
        <AccountHeader
          email={owner === null ? null : (email ?? "")}
          busy={p.busy}
          error={covered ? "" : p.error}
          onSignOut={p.onSignOut}
          onSignIn={() => location.reload()}
        />
        <div class="journal-layout__shell">
          <Fragment key={owner ?? "guest"}>{p.journal(owner)}</Fragment>
        </div>
      </div>
      {covered ? <div class="gate-overlay">{p.children}</div> : null}
    </div>
  );
}
