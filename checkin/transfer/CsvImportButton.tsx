import type { JSX } from "preact";
import { useRef, useState } from "preact/hooks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
import { Button } from "../../shell/ui/Button";
import { Icon } from "../../shell/ui/icons";
import {
  CsvProblem,
  type ImportPlan,
  type ImportedEntry,
  importEntries,
  importedMessage,
  planFor,
  readEntriesFile,
  summaryText,
} from "./csvImport";

export const REFUSED = "Nie zaimportowano pliku.";
export const READ_FAILED = "Nie udało się odczytać pliku.";
export const JOURNAL_FAILED = "Nie udało się odczytać dziennika. Nic nie zaimportowano.";
export const IMPORT_FAILED = "Nie udało się zaimportować wpisów. Dziennik jest bez zmian.";

const sameText = (count: number): string => `Takie same wpisy są już w dzienniku: ${count}.`;

type State = { step: "idle"; message: string | null } | { step: "busy" } | { step: "confirm"; plan: ImportPlan };

/**
 * Reads a file of this program's export and, after the user confirms the counts, adds the
 * entries of days that have none. Nothing is written before "Importuj".
 */
export function CsvImportButton(p: { onImported?: () => void }): JSX.Element {
  const [state, setState] = useState<State>({ step: "idle", message: null });
  const input = useRef<HTMLInputElement>(null);
  // The group goes only at the next render; `start` stops a second press before it.
  const { start, end, alive } = useBusyAction();
  const show = (next: State) => alive() && setState(next);

  async function read(file: File): Promise<void> {
    show({ step: "busy" });
    let entries: ImportedEntry[];
    try {
      entries = await readEntriesFile(file);
    } catch (error) {
      console.error("import", error);
      show({ step: "idle", message: error instanceof CsvProblem ? `${REFUSED} ${error.message}` : READ_FAILED });
      return;
    }
    try {
      show({ step: "confirm", plan: await planFor(entries) });
    } catch (error) {
      console.error("import", error);
      show({ step: "idle", message: error instanceof CsvProblem ? `${REFUSED} ${error.message}` : JOURNAL_FAILED });
    }
  }

  async function confirm(plan: ImportPlan): Promise<void> {
    if (!start()) return;
    show({ step: "busy" });
    try {
      const count = await importEntries(plan);
      show({ step: "idle", message: importedMessage(count) });
      p.onImported?.();
    } catch (error) {
      console.error("import", error);
      show({ step: "idle", message: IMPORT_FAILED });
    } finally {
      end();
    }
  }

  function chosen(field: HTMLInputElement): void {
    const file = field.files?.[0];
    // Emptied, so that choosing the same file again is a change too.
    field.value = "";
    if (file) void read(file);
  }

  return (
    <div class="csv-import">
      <input
        ref={input}
        type="file"
        accept=".csv,text/csv"
        class="csv-import__file"
        aria-label="Plik CSV do importu"
        tabIndex={-1}
        onChange={(event) => chosen(event.currentTarget)}
      />
      <Button
        variant="quiet"
        size="md"
        disabled={state.step !== "idle"}
        onClick={() => {
          if (state.step === "idle") setState({ step: "idle", message: null });
          input.current?.click();
        }}
      >
        <Icon name="upload" size={18} />
        Importuj CSV
      </Button>
      {state.step === "confirm" ? (
        <div class="csv-import__confirm" role="group" aria-label="Import CSV">
          <p class="csv-import__summary">{summaryText(state.plan)}</p>
          {/* With nothing to add the summary says it all. */}
          {state.plan.add.length > 0 && state.plan.same > 0 ? (
            <p class="csv-import__same">{sameText(state.plan.same)}</p>
          ) : null}
          <div class="csv-import__actions">
            <Button size="sm" disabled={state.plan.add.length === 0} onClick={() => void confirm(state.plan)}>
              Importuj
            </Button>
            <Button variant="quiet" size="sm" onClick={() => setState({ step: "idle", message: null })}>
              Anuluj
            </Button>
          </div>
        </div>
      ) : null}
      {state.step === "idle" && state.message ? (
        <p class="export-card__message" role="status">
          {state.message}
        </p>
      ) : null}
    </div>
  );
}
