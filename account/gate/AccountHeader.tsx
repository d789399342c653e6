import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { journalSync, openJournal, type JournalOwner } from "../../store/journal";
import { type JournalSync, type SyncStatus, syncStatusText } from "../../store/sync";

export const LOCAL_JOURNAL = "Dziennik na tym komputerze";

/** The exchange of the account journal open in this page, and its status, live; nulls for the local journal. */
function useJournalSync(owner: JournalOwner): { sync: JournalSync | null; status: SyncStatus | null } {
  const [state, setState] = useState<{ sync: JournalSync | null; status: SyncStatus | null }>({
    sync: null,
    status: null,
  });
  useEffect(() => {
    if (owner === null) return;
    let live = true;
    let stop = () => {};
    const attach = (sync: JournalSync | null) => {
      if (!live || !sync) return;
      setState({ sync, status: sync.status() });
      stop = sync.onStatus((status) => setState({ sync, status }));
    };
    const now = journalSync();
    if (now) attach(now);
    // The exchange starts with the journal; a journal that fails to open says so in the shell.
    else
      openJournal().then(
        () => attach(journalSync()),
        () => {},
      );
    return () => {
      live = false;
      stop();
    };
  }, [owner]);
  return state;
}

/** The row above the shell: whose journal this is, its exchange with the server, and the way in or out. */
export function AccountHeader(p: {
  owner: JournalOwner;
  email: string | null;
  /** False without a backend: there is no account to sign in to. */
  canSignIn: boolean;
  busy: boolean;
  error: string;
  onSignOut(): void;
  onSignIn(): void;
  children?: JSX.Element | (JSX.Element | null)[] | null;
}): JSX.Element {
  const { sync, status } = useJournalSync(p.owner);
  const retry = status !== null && (status.kind === "offline" || status.kind === "failed");
  return (
    <header class="account-header">
      <span class="account-header__who">{p.owner === null ? LOCAL_JOURNAL : `Dziennik konta ${p.email ?? ""}`}</span>
      {status ? (
        <span class="account-header__sync" role="status">
          {syncStatusText(status)}
        </span>
      ) : null}
      {retry && sync ? (
        <button type="button" class="gate-text-button account-header__action" onClick={() => void sync.syncNow()}>
          Spróbuj ponownie
        </button>
      ) : null}
      {p.owner !== null ? (
        <button type="button" class="gate-text-button account-header__action" disabled={p.busy} onClick={p.onSignOut}>
          Wyloguj się
        </button>
      ) : p.canSignIn ? (
        <button type="button" class="gate-text-button account-header__action" onClick={p.onSignIn}>
          Zaloguj się
        </button>
      ) : null}
      {p.error ? (
        <p class="gate-error account-header__error" role="alert">
          {p.error}
        </p>
      ) : null}
      {p.children}
    </header>
  );
}
