import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
import { Button } from "../../shell/ui/Button";
import { Card } from "../../shell/ui/Card";
import { Icon } from "../../shell/ui/icons";
import { isLocalJournal } from "../../store/journal";
import { device, type RestoreVerdict } from "../../store/device/device";
import { cancelJournalRestore, chooseJournalBackup, restoreJournalBackup, saveJournalBackup } from "./backup";
import "./BackupCard.css";

export const SAVED = "Zapisano kopię dziennika.";
export const SAVE_FAILED = "Nie udało się zapisać kopii.";
export const RESTORED = "Przywrócono dziennik z kopii.";
export const QUESTION = "Zastąpić obecny dziennik kopią?";
const UNCHANGED = "Obecny dziennik pozostał bez zmian.";
export const READ_FAILED = `Nie udało się odczytać kopii. ${UNCHANGED}`;
export const RESTORE_FAILED = `Nie udało się przywrócić dziennika. ${UNCHANGED}`;
export const REFUSED: Record<Exclude<RestoreVerdict, "ok">, string> = {
  foreign: `Ten plik nie jest kopią dziennika stillwren. ${UNCHANGED}`,
  damaged: `Ten plik kopii jest uszkodzony. ${UNCHANGED}`,
  newer: `Ta kopia pochodzi z nowszej wersji programu. ${UNCHANGED}`,
  modified: `Ta kopia nie pasuje do tej wersji programu. ${UNCHANGED}`,
  incomplete: `W tej kopii brakuje części dziennika. ${UNCHANGED}`,
  transient: `W tej karcie dziennik jest tylko w pamięci, więc przywrócona kopia zniknęłaby po jej zamknięciu. Przywróć kopię w karcie, w której dziennik jest zapisywany. ${UNCHANGED}`,
};
const KEPT_BESIDE = "Obecny dziennik zostanie zachowany obok, jako stillwren.db.przed-przywroceniem.";
const KEPT_AS_DOWNLOAD = "Najpierw pobierzesz plik z obecnym dziennikiem.";

type Busy = "saving" | "checking" | "restoring";

/** The whole local journal out to one file, and back from such a file after a check and a question. */
export function BackupCard(): JSX.Element | null {
  const [confirming, setConfirming] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // One action at a time, also before the disabled buttons reach the screen.
  const { busy, start, end, running, alive } = useBusyAction();
  const fileInput = useRef<HTMLInputElement>(null);
  const question = useRef<HTMLDivElement>(null);
  // The safe answer is the one under the keyboard.
  useEffect(() => {
    if (confirming) question.current?.querySelector<HTMLButtonElement>(".btn--ghost")?.focus();
  }, [confirming]);

  if (!isLocalJournal()) return null;

  async function run(kind: Busy, work: () => Promise<string | null>, failed: string): Promise<void> {
    if (!start()) return;
    setMessage(null);
    try {
      const said = await work();
      if (alive()) setMessage(said);
    } catch (error) {
      console.error("backup", kind, error);
      if (alive()) setMessage(failed);
    } finally {
      end();
    }
  }

  const save = () => run("saving", async () => ((await saveJournalBackup()) ? SAVED : null), SAVE_FAILED);

  const check = (file?: File | null) =>
    run(
      "checking",
      async () => {
        const verdict = await chooseJournalBackup(file);
        if (verdict === "ok") {
          if (alive()) setConfirming(true);
          return null;
        }
        return verdict === null ? null : REFUSED[verdict];
      },
      READ_FAILED,
    );

  function choose(): void {
    if (running()) return;
    if (device().backup.takesFile) fileInput.current?.click();
    else void check();
  }

  function onFile(event: Event): void {
    const input = event.currentTarget as HTMLInputElement;
    const file = input.files?.[0] ?? null;
    // The same file may be chosen again later.
    input.value = "";
    if (file) void check(file);
  }

  const replace = () => {
    setConfirming(false);
    return run(
      "restoring",
      async () => {
        await restoreJournalBackup();
        return RESTORED;
      },
      RESTORE_FAILED,
    );
  };

  function cancel(): void {
    setConfirming(false);
    cancelJournalRestore().catch((error) => console.warn("backup: letting go of the checked copy", error));
  }

  return (
    <Card title="Kopia zapasowa" hint="cały dziennik" class="backup-card">
      <p class="backup-card__text">Cały dziennik w jednym pliku. Z kopii przywrócisz go na tym lub innym komputerze.</p>
      {confirming ? (
        <div ref={question} class="backup-card__confirm" role="group" aria-label={QUESTION}>
          <p class="backup-card__question">{QUESTION}</p>
          <p class="backup-card__hint">{device().backup.keepsReplaced === "beside" ? KEPT_BESIDE : KEPT_AS_DOWNLOAD}</p>
          <div class="backup-card__actions">
            <Button variant="primary" size="sm" onClick={() => void replace()}>
              Zastąp
            </Button>
            <Button variant="ghost" size="sm" onClick={cancel}>
              Anuluj
            </Button>
          </div>
        </div>
      ) : (
        <div class="backup-card__actions">
          <Button variant="quiet" size="md" disabled={busy} onClick={() => void save()}>
            <Icon name="download" size={18} />
            Zapisz kopię dziennika
          </Button>
          <Button variant="quiet" size="md" disabled={busy} onClick={choose}>
            Przywróć z kopii…
          </Button>
        </div>
      )}
      {device().backup.takesFile ? (
        <input
          ref={fileInput}
          class="backup-card__file"
          type="file"
          accept=".db,application/vnd.sqlite3,application/x-sqlite3"
          tabIndex={-1}
          aria-hidden="true"
          onChange={onFile}
        />
      ) : null}
      {message ? (
        <p class="backup-card__message" role="status">
          {message}
        </p>
      ) : null}
    </Card>
  );
}
