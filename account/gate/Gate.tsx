// The page's root: restores the account, asks to sign in (or go on without an account),
// asks once before the account's journal opens, then fixes the journal owner and shows that
// owner's journal.
import { Fragment, type JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { device } from "../../store/device/device";
import { fixJournalOwner, journalSync, openJournal, type JournalOwner } from "../../store/journal";
import { type JournalCounts, journalCounts, moveLocalJournal } from "../../store/sync";
import { AccountHeader } from "./AccountHeader";
import { unsentQuestion } from "./accountWording";
import { ConsentScreen } from "./ConsentScreen";
import {
  backendConfigured,
  giveConsent,
  hasConsent,
  keepSessionRenewed,
  onSessionChange,
  rememberLeftCopy,
  removeLeftCopies,
  restoreSession,
  signInOrSignUp,
  signOut,
  storedSession,
  type Session,
  within,
} from "../session";
import { SignInCard, type SignInFields } from "./SignInCard";
import "./gate.css";

export const RESTORE_FAILED = "Sprawdź połączenie i otwórz aplikację ponownie.";
export const MISSING_FIELDS = "Podaj adres e-mail i hasło.";
export const CONFIRM_EMAIL = "Sprawdź skrzynkę i potwierdź adres e-mail, aby się zalogować.";
export const SIGN_IN_FAILED = "Nie udało się zalogować.";
export const SIGN_OUT_FAILED = "Nie udało się wylogować. Sprawdź połączenie.";
export const MOVE_FAILED = "Nie udało się przenieść wpisów na konto. Dziennik na tym komputerze się nie zmienił.";
export const SENDING = "Wysyłanie zmian przed wylogowaniem…";

/** How long sign-out waits for the last exchange with the server. */
export const SIGN_OUT_SYNC_MS = 10_000;

type Decision = { kind: "card" } | { kind: "consent"; session: Session } | { kind: "journal"; owner: JournalOwner };

/** The journal shown in this page, once the gate has let the person in. */
interface Opened {
  owner: JournalOwner;
  email: string | null;
}

/** What the gate shows once it has let the person in: the journal of `owner`. */
export type JournalScreen = (owner: JournalOwner) => JSX.Element;

export function Gate(p: { journal: JournalScreen }): JSX.Element | null {
  // Read once, without the network: a kept session opens its journal at once.
  const [start] = useState(() => {
    const backend = backendConfigured();
    return { backend, stored: backend ? storedSession() : null };
  });
  const [session, setSession] = useState<Session | null>(start.stored);
  const [ready, setReady] = useState(start.stored !== null || !start.backend);
  const [restoreFailed, setRestoreFailed] = useState(false);
  const [restoreRound, setRestoreRound] = useState(0);
  // Without a backend there is no account: the journal on this device is the only one.
  const [guest, setGuest] = useState(!start.backend);
  const [fields, setFields] = useState<SignInFields>({ email: "", password: "" });
  const [busy, setBusy] = useState(false);
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");
  const [consentedUser, setConsentedUser] = useState("");
  const [localCounts, setLocalCounts] = useState<JournalCounts | null>(null);
  const [move, setMove] = useState(false);
  // Sign-out waits for this answer when changes were not sent; undefined when not asking.
  const [unsent, setUnsent] = useState<number | null | undefined>(undefined);
  // Set at once, so a second click before the next redraw cannot start another request.
  const busyNow = useRef(false);
  const signingOut = useRef(false);
  // The person's choice of the journal on this device holds for the page, whatever arrives later.
  const chosenGuest = useRef(!start.backend);
  const opened = useRef<Opened | null>(null);
  const reloading = useRef(false);

  useEffect(() => {
    let live = true;
    const stop = onSessionChange((next) => {
      // A sign-out reloads the page; its own event would only flash the card first.
      if (live && !signingOut.current && !chosenGuest.current) setSession(next);
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  useEffect(() => {
    // Copies of accounts signed out while another tab held them go now, unless it is this account's.
    void removeLeftCopies(start.stored?.user.id ?? null, (user) => device().removeAccountJournal(user));
  }, []);

  useEffect(() => {
    // A kept session was read already.
    if (start.stored !== null) return;
    // Without a backend there is nothing to restore; the call only drops a hand-off value.
    if (!start.backend) {
      restoreSession(device().receivesAccountHandOff).catch(() => {});
      return;
    }
    let live = true;
    restoreSession(device().receivesAccountHandOff).then(
      (restored) => {
        if (!live || chosenGuest.current) return;
        setSession(restored);
        setReady(true);
      },
      (failure) => {
        if (!live || chosenGuest.current) return;
        console.warn("restoring the account session", failure);
        setRestoreFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [restoreRound]);

  // The kept session is renewed in the background while its journal is open; a refusal ends
  // it through the session feed, and no connection leaves the journal as it is.
  const renewedUser = session !== null && !guest ? session.user.id : null;
  useEffect(() => {
    if (renewedUser === null) return;
    return keepSessionRenewed(() => {
      if (!signingOut.current && !chosenGuest.current) setSession(null);
    });
  }, [renewedUser]);

  const consentAsked =
    ready && session !== null && !guest && consentedUser !== session.user.id && !hasConsent(session.user.id);
  useEffect(() => {
    if (!consentAsked) return;
    let live = true;
    device()
      .openLocalJournal()
      .then(journalCounts)
      .then(
        (counts) => live && setLocalCounts(counts),
        (failure) => console.warn("counting the journal on this device", failure),
      );
    return () => {
      live = false;
    };
  }, [consentAsked]);

  function retryRestore() {
    setRestoreFailed(false);
    setRestoreRound((round) => round + 1);
  }

  function goOnAsGuest() {
    chosenGuest.current = true;
    // A sign-in error belongs to the card; it does not follow into the journal.
    setError("");
    setInfo("");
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

  /** Signs out; with the account's journal open, first sends what is left and asks when that fails. */
  async function leave(confirmed = false) {
    if (busyNow.current || !session) return;
    busyNow.current = true;
    setBusy(true);
    setError("");
    setUnsent(undefined);
    const owner = opened.current?.owner ?? null;
    const sync = owner !== null ? journalSync() : null;
    try {
      if (sync && !confirmed) {
        setInfo(SENDING);
        await within(
          sync.syncNow().catch((failure) => console.warn("the last exchange before sign-out", failure)),
          SIGN_OUT_SYNC_MS,
        );
        let pending: number | null;
        try {
          pending = await sync.pendingChanges();
        } catch (failure) {
          console.warn("counting the changes not sent", failure);
          pending = null;
        }
        setInfo("");
        if (pending !== 0) {
          setUnsent(pending);
          busyNow.current = false;
          setBusy(false);
          return;
        }
      }
      signingOut.current = true;
      if (owner !== null) {
        sync?.stop();
        try {
          await device().removeAccountJournal(owner);
        } catch (failure) {
          // Another tab holds the copy: the sign-out goes on, and a later start removes it.
          console.warn("removing the account's journal", failure);
          rememberLeftCopy(owner);
        }
      }
      await signOut(session);
      // The page reloads; stay busy until it goes.
    } catch (failure) {
      console.warn("signing out", failure);
      signingOut.current = false;
      busyNow.current = false;
      setInfo("");
      setError(SIGN_OUT_FAILED);
      setBusy(false);
    }
  }

  async function consent(user: Session["user"]) {
    if (busyNow.current) return;
    const total = localCounts
      ? localCounts.entries + localCounts.thoughts + localCounts.messages + localCounts.tags
      : 0;
    if (move && total > 0) {
      busyNow.current = true;
      setBusy(true);
      setError("");
      try {
        const local = await device().openLocalJournal();
        // The account's journal is this page's from now on; the move writes into it.
        if (!fixJournalOwner(user.id)) return;
        await moveLocalJournal(local, await openJournal(), new Date());
      } catch (failure) {
        console.warn("moving the journal on this device to the account", failure);
        setError(MOVE_FAILED);
        return;
      } finally {
        busyNow.current = false;
        setBusy(false);
      }
    }
    giveConsent(user.id);
    setConsentedUser(user.id);
  }

  if (!ready) {
    return (
      <div class="gate-center gate-loading">
        <p role="status">{restoreFailed ? RESTORE_FAILED : "Otwieranie konta…"}</p>
        <div class="gate-loading__actions">
          {restoreFailed ? (
            <button type="button" class="gate-button gate-button--primary" onClick={retryRestore}>
              Spróbuj ponownie
            </button>
          ) : null}
          {/* The journal on this device never waits for the account's server. */}
          <button type="button" class="gate-button gate-button--framed" onClick={goOnAsGuest}>
            Korzystaj bez konta
          </button>
        </div>
      </div>
    );
  }

  function decide(): Decision {
    if (guest) return { kind: "journal", owner: null };
    if (!session) return { kind: "card" };
    if (consentedUser !== session.user.id && !hasConsent(session.user.id)) return { kind: "consent", session };
    return { kind: "journal", owner: session.user.id };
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
        onGuest={goOnAsGuest}
      />
    ) : decision.kind === "consent" ? (
      <ConsentScreen
        email={decision.session.user.email ?? ""}
        local={localCounts}
        move={move}
        busy={busy}
        error={error}
        onMove={setMove}
        onConsent={() => void consent(decision.session.user)}
        onSignOut={() => void leave()}
      />
    ) : null;

  const layout = (shown: Opened, cover: JSX.Element | null = null) => (
    <JournalLayout
      journal={p.journal}
      opened={shown}
      canSignIn={start.backend}
      busy={busy}
      info={info}
      error={error}
      unsent={unsent}
      onSignOut={(confirmed) => void leave(confirmed)}
      onStay={() => setUnsent(undefined)}
    >
      {cover}
    </JournalLayout>
  );

  const shown = opened.current;
  if (!shown) {
    if (decision.kind !== "journal") return screen;
    // A different owner fixed earlier in this page reloads it.
    if (!fixJournalOwner(decision.owner)) return null;
    opened.current = { owner: decision.owner, email: decision.owner === null ? null : (session?.user.email ?? null) };
    return layout(opened.current);
  }

  // The local journal stays as it is, whatever happens to a session meanwhile.
  if (shown.owner === null) return layout(shown);
  if (decision.kind === "journal") {
    // Another owner reloads the page (once); until it goes, what is shown stays.
    if (decision.owner !== shown.owner && !reloading.current) reloading.current = !fixJournalOwner(decision.owner);
    return layout(shown);
  }
  // The session ended in the background: the card lies over the journal, so nothing being
  // written below it is lost, and signing in again as the same person carries on.
  return layout(shown, screen);
}

function JournalLayout(p: {
  journal: JournalScreen;
  opened: Opened;
  canSignIn: boolean;
  busy: boolean;
  info: string;
  error: string;
  /** Changes not sent, while sign-out asks whether to go on (null: not known). */
  unsent: number | null | undefined;
  onSignOut(confirmed: boolean): void;
  onStay(): void;
  children?: JSX.Element | null;
}): JSX.Element {
  const covered = p.children != null;
  const { owner, email } = p.opened;
  return (
    <div class="journal-layout">
      <div class="journal-layout__page" inert={covered} aria-hidden={covered ? "true" : undefined}>
        <AccountHeader
          owner={owner}
          email={email}
          canSignIn={p.canSignIn}
          busy={p.busy}
          error={covered ? "" : p.error}
          onSignOut={() => p.onSignOut(false)}
          onSignIn={() => location.reload()}
        >
          {!covered && p.info ? <p class="account-header__note">{p.info}</p> : null}
          {!covered && p.unsent !== undefined ? (
            <div class="account-header__ask" role="alertdialog" aria-label="Wylogowanie">
              <p>{unsentQuestion(p.unsent)}</p>
              <button type="button" class="gate-text-button" onClick={() => p.onSignOut(true)}>
                Wyloguj mimo to
              </button>
              <button type="button" class="gate-text-button" onClick={p.onStay}>
                Zostań zalogowany
              </button>
            </div>
          ) : null}
        </AccountHeader>
        <div class="journal-layout__shell">
          <Fragment key={owner ?? "guest"}>{p.journal(owner)}</Fragment>
        </div>
      </div>
      {covered ? <div class="gate-overlay">{p.children}</div> : null}
    </div>
  );
}
