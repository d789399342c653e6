import type { JSX } from "preact";
import { useId, useRef, useState } from "preact/hooks";
import { periodStart, unlockCategoryLabels, unlockCounts, type UnlockPeriod } from "./unlocks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
import { Button } from "../../shell/ui/Button";
import { Card } from "../../shell/ui/Card";
import { Icon } from "../../shell/ui/icons";
import { PageHeader } from "../../shell/ui/PageHeader";
import { SegmentedTabs } from "../../shell/ui/SegmentedTabs";
import { clockTime, numericDateTime } from "../../store/dateForms";
import { isBlank } from "../../store/text";
import {
  ADD_UNREADABLE,
  addBlockedDomain as addBlockedDomainOnBackend,
  deleteUnlockEntry as deleteUnlockEntryOnBackend,
  OrvelleWriteError,
} from "./orvelleAccess";
import type { OrvelleData, OrvelleSnapshot, UnlockCategory, UnlockEntry } from "./orvelleData";
import { INVALID_KEY_ENVELOPE, INVALID_RECORD, INVALID_RECOVERY_KEY } from "../keys";
import { backendConfigured } from "../session";
import "./orvelleScreen.css";

export const NEEDS_ACCOUNT =
  "Statystyki dodatku Orvelle wymagają konta, a ta wersja programu działa bez konta — pokaże je wersja z logowaniem.";

export const actionFailed = "Błąd synchronizacji Orvelle. Spróbuj ponownie.";

const periods: { value: UnlockPeriod; label: string }[] = [
  { value: "TODAY", label: "Dzisiaj" },
  { value: "WEEK", label: "Tydzień" },
  { value: "MONTH", label: "Miesiąc" },
  { value: "ALL", label: "Wszystko" },
];

const longLabels: Record<UnlockCategory, string> = {
  BOREDOM: "Nuda / Prokrastynacja",
  RUMINATION: "Ruminacja / Impuls",
  NEED: "Potrzeba / Cel",
  OTHER: "Inne",
};

const SETTINGS_UNLOCK = "SETTINGS_UNLOCK";

const toneClass = (category: UnlockCategory): string => `orvelle-tone--${category.toLowerCase()}`;

export interface OrvelleScreenProps {
  orvelle: OrvelleData;
  /** The backend writes; tests hand in their own. */
  addBlockedDomain?: (owner: string, key: CryptoKey, text: string) => Promise<void>;
  deleteUnlockEntry?: (owner: string, key: CryptoKey, entryId: string) => Promise<void>;
}

/** A category's share of the total in whole per cent, halves rounded up; whole numbers keep 12.5 exact. */
export function unlockShare(count: number, total: number): number {
  if (total <= 0) return 0;
  return Math.floor((200 * count + total) / (2 * total));
}

const recordFailures: readonly unknown[] = [INVALID_RECORD, INVALID_KEY_ENVELOPE, INVALID_RECOVERY_KEY];

// Backend errors are plain objects with a message; anything without one gets the general line.
// The record formats and the platform's cryptography speak English to the log, never to the person.
function failureText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  if (error instanceof DOMException || error instanceof SyntaxError || recordFailures.includes(message)) {
    console.warn("orvelle action", error);
    return actionFailed;
  }
  return typeof message === "string" && message.trim() !== "" ? message : actionFailed;
}

// Some failed writes still changed what the backend holds, or found it changed by another device
// (a delete whose tombstone is stored already hides the entry everywhere): the data is read again.
function backendMoved(error: unknown): boolean {
  return error instanceof OrvelleWriteError && error.refresh;
}

type Action = { kind: "confirm"; password: string } | { kind: "add"; text: string } | { kind: "delete"; id: string };

/** The add-on's blocked sites and unlock statistics for the signed-in user. */
export function OrvelleScreen(p: OrvelleScreenProps): JSX.Element {
  const addDomain = p.addBlockedDomain ?? addBlockedDomainOnBackend;
  const deleteEntry = p.deleteUnlockEntry ?? deleteUnlockEntryOnBackend;
  const orvelle = p.orvelle;
  const [period, setPeriod] = useState<UnlockPeriod>("WEEK");
  const [password, setPassword] = useState("");
  const [domain, setDomain] = useState("");
  const [actionError, setActionError] = useState("");
  // One action at a time, also before the disabled controls reach the screen.
  const { busy, start, end, running, alive } = useBusyAction();
  // The shell may hand in a new state while an action runs; its refresh is the one to call.
  const latest = useRef(orvelle);
  latest.current = orvelle;

  const disabled = busy || orvelle.loading;

  async function run(action: Action): Promise<void> {
    const data = latest.current;
    const owner = data.owner;
    if (owner === null || running() || data.loading || !start()) return;
    setActionError("");
    try {
      if (action.kind === "confirm") {
        await data.confirmPassword(action.password);
        if (alive()) setPassword((current) => (current === action.password ? "" : current));
        return;
      }
      const key = data.key;
      if (key === null) return;
      if (action.kind === "add") {
        // The add-on may still read the damaged row: it is never written over.
        if (data.snapshot?.settingsUnreadable) throw new Error(ADD_UNREADABLE);
        await addDomain(owner, key, action.text);
        // Text typed while the call ran is the next try: only what was added is cleared.
        if (alive()) setDomain((current) => (current === action.text ? "" : current));
      } else {
        await deleteEntry(owner, key, action.id);
      }
      latest.current.refresh();
    } catch (error) {
      if (backendMoved(error)) latest.current.refresh();
      if (alive()) setActionError(failureText(error));
    } finally {
      end();
    }
  }

  const owned = orvelle.owner !== null;
  const errorText = actionError || orvelle.error;

  let body: JSX.Element | null;
  if (!owned) {
    body = (
      <p class="orvelle-status">
        {backendConfigured() ? "Zaloguj się do aplikacji, aby otworzyć dane dodatku Orvelle." : NEEDS_ACCOUNT}
      </p>
    );
  } else if (orvelle.snapshot === null && orvelle.access === "password") {
    body = (
      <PasswordForm
        password={password}
        disabled={disabled}
        onInput={setPassword}
        onSubmit={() => {
          if (password !== "") void run({ kind: "confirm", password });
        }}
      />
    );
  } else if (orvelle.snapshot !== null) {
    body = (
      <DataView
        snapshot={orvelle.snapshot}
        period={period}
        onPeriod={setPeriod}
        domain={domain}
        onDomain={setDomain}
        disabled={disabled}
        onAdd={() => {
          if (!isBlank(domain)) void run({ kind: "add", text: domain });
        }}
        onDelete={(id) => void run({ kind: "delete", id })}
      />
    );
  } else {
    const status =
      orvelle.access === "inactive"
        ? "Zaloguj się na to samo konto w dodatku Orvelle. Statystyki pojawią się po synchronizacji."
        : orvelle.access === "legacy"
          ? "Na urządzeniu z dotychczasową historią otwórz ustawienia zaktualizowanego dodatku Orvelle i potwierdź hasło do konta."
          : orvelle.loading
            ? "Wczytywanie danych Orvelle…"
            : null;
    body = status === null ? null : <p class="orvelle-status">{status}</p>;
  }

  return (
    <div class="orvelle-screen look-journal">
      <PageHeader
        title="Orvelle"
        subtitle="Synchronizacja wtyczki przeglądarkowej i statystyki wejść"
        actions={
          owned ? (
            <Button variant="quiet" size="sm" disabled={disabled} onClick={() => orvelle.refresh()}>
              <Icon name="refresh" size={16} /> Synchronizuj
            </Button>
          ) : null
        }
      />
      <p class="orvelle-phone-note">Dodatek Orvelle na telefon — wkrótce.</p>
      {errorText !== "" ? (
        <p class="orvelle-error" role="alert">
          {errorText}
        </p>
      ) : null}
      {owned && orvelle.snapshot?.settingsUnreadable ? (
        <p class="orvelle-notice" role="status">
          Nie udało się odczytać ustawień dodatku Orvelle, więc nie można ich teraz zmieniać. Statystyki poniżej są
          aktualne.
        </p>
      ) : null}
      {body}
    </div>
  );
}

function PasswordForm(p: {
  password: string;
  disabled: boolean;
  onInput: (value: string) => void;
  onSubmit: () => void;
}): JSX.Element {
  const fieldId = useId();
  return (
    <form
      class="orvelle-password"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        if (!p.disabled) p.onSubmit();
      }}
    >
      <label class="orvelle-password__label" for={fieldId}>
        Potwierdź hasło do konta, aby otworzyć Orvelle na tym urządzeniu.
      </label>
      <input
        id={fieldId}
        type="password"
        name="password"
        autoComplete="current-password"
        class="text-field"
        value={p.password}
        onInput={(event) => p.onInput(event.currentTarget.value)}
      />
      <Button type="submit" variant="primary" size="md" disabled={p.disabled || p.password === ""}>
        Potwierdź hasło
      </Button>
    </form>
  );
}

function DataView(p: {
  snapshot: OrvelleSnapshot;
  period: UnlockPeriod;
  onPeriod: (period: UnlockPeriod) => void;
  domain: string;
  onDomain: (value: string) => void;
  disabled: boolean;
  onAdd: () => void;
  onDelete: (id: string) => void;
}): JSX.Element {
  const statsHeading = useId();
  const { snapshot } = p;
  const blocked = snapshot.settings?.blocked ?? [];
  const skipped = snapshot.skipped ?? 0;
  // Taken at every redraw, so a screen left open past midnight counts the new day once it redraws.
  const start = periodStart(p.period, Date.now());
  const entries = snapshot.history.filter((entry) => entry.timestamp >= start);
  const counts = unlockCounts(entries, start);

  return (
    <div class="journal-columns">
      <div class="orvelle-column">
        <p class="orvelle-synced">
          {`Orvelle połączony · ostatnia synchronizacja o ${clockTime(new Date(snapshot.syncedAt))}`}
        </p>
        {skipped > 0 ? (
          <p class="orvelle-skipped">{`Pominięto wpisy, których nie udało się odczytać: ${skipped}.`}</p>
        ) : null}
        <Card flat title="Zablokowane strony" hint={snapshot.settingsUnreadable ? null : `${blocked.length} domen`}>
          <form
            class="orvelle-add"
            noValidate
            onSubmit={(event) => {
              event.preventDefault();
              if (!p.disabled) p.onAdd();
            }}
          >
            <input
              type="text"
              class="text-field"
              aria-label="Domena do zablokowania"
              placeholder="Dodaj stronę (np. youtube.com)…"
              autoComplete="off"
              spellcheck={false}
              value={p.domain}
              onInput={(event) => p.onDomain(event.currentTarget.value)}
            />
            <Button
              type="submit"
              variant="primary"
              size="sm"
              class="orvelle-add__button"
              disabled={p.disabled || isBlank(p.domain)}
            >
              <Icon name="plus" size={16} />
              Dodaj
            </Button>
          </form>
          {snapshot.settingsUnreadable ? null : blocked.length > 0 ? (
            <ul class="orvelle-chips" aria-label="Zablokowane domeny">
              {blocked.map((site, index) => (
                <li key={`${index}:${site}`} class="orvelle-chip">
                  {site}
                </li>
              ))}
            </ul>
          ) : (
            <p class="orvelle-empty">
              Brak zsynchronizowanych stron — dodaj domenę tutaj albo kliknij „Synchronizuj teraz” we wtyczce.
            </p>
          )}
        </Card>
      </div>
      <div class="orvelle-column">
        <section aria-labelledby={statsHeading}>
          <h2 class="orvelle-heading" id={statsHeading}>
            Statystyki wejść
          </h2>
          <div class="orvelle-periods">
            <SegmentedTabs value={p.period} options={periods} onChange={p.onPeriod} label="Okres" />
          </div>
          <dl class="orvelle-stats">
            {unlockCategoryLabels.map(({ category, label }) => (
              <div key={category} class="orvelle-stat" data-category={category}>
                <dt class={`orvelle-stat__label ${toneClass(category)}`}>{label}</dt>
                <dd class="orvelle-stat__value">
                  <span class="orvelle-stat__count">{counts.counts[category]}</span>{" "}
                  <span class="orvelle-stat__share">{`${unlockShare(counts.counts[category], counts.total)}%`}</span>
                </dd>
              </div>
            ))}
          </dl>
        </section>
        <Card flat title="Historia wejść" hint={`${entries.length} wpisów`}>
          {entries.length === 0 ? (
            <p class="orvelle-empty">Brak zapisanych odblokowań w wybranym okresie.</p>
          ) : (
            <ul class="orvelle-history">
              {entries.map((entry) => (
                <HistoryItem key={entry.id} entry={entry} disabled={p.disabled} onDelete={p.onDelete} />
              ))}
            </ul>
          )}
        </Card>
      </div>
    </div>
  );
}

function HistoryItem(p: { entry: UnlockEntry; disabled: boolean; onDelete: (id: string) => void }): JSX.Element {
  const { entry } = p;
  const settings = entry.kind === SETTINGS_UNLOCK;
  return (
    <li class="orvelle-entry" data-id={entry.id}>
      <div class="orvelle-entry__text">
        <p class="orvelle-entry__line">
          <span class={`orvelle-entry__label ${toneClass(entry.category)}`}>
            {settings ? "Zmiana ustawień" : longLabels[entry.category]}
          </span>
          <span class="orvelle-entry__detail">
            {settings ? "Panel opcji" : `${entry.rule} (${entry.durationMinutes} min)`}
          </span>
          <span class="orvelle-entry__moment">{numericDateTime(new Date(entry.timestamp))}</span>
        </p>
        <p class="orvelle-entry__reason">{entry.reason}</p>
      </div>
      <button
        type="button"
        class="orvelle-entry__delete"
        title="Usuń wpis"
        aria-label="Usuń wpis"
        disabled={p.disabled}
        onClick={() => p.onDelete(entry.id)}
      >
        <Icon name="trash" size={15} />
      </button>
    </li>
  );
}
