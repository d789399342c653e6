import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { Button } from "../../shell/ui/Button";
import { Card } from "../../shell/ui/Card";
import { Icon } from "../../shell/ui/icons";
import { exportEntriesCsv } from "./csv";
import { CsvImportButton } from "./CsvImportButton";
import "./ExportCard.css";

const SAVED = "Zapisano plik CSV.";
const FAILED = "Nie udało się zapisać pliku.";

/** Every day entry as a CSV file, one export at a time; and such a file read back in. */
export function ExportCard(p: { onImported?: () => void }): JSX.Element {
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The disabled button shows only after the next render; this stops a second press before it.
  const running = useRef(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  async function exportAll(): Promise<void> {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setMessage(null);
    try {
      // A cancelled save dialog is no failure and says nothing.
      if ((await exportEntriesCsv()) && live.current) setMessage(SAVED);
    } catch (error) {
      console.error("export", error);
      if (live.current) setMessage(FAILED);
    } finally {
      running.current = false;
      if (live.current) setBusy(false);
    }
  }

  return (
    <Card title="Eksport" hint="dla lekarza" class="export-card">
      <p class="export-card__text">Wszystkie wpisy w pliku CSV — otworzysz go w Excelu lub Arkuszach.</p>
      <Button variant="quiet" size="md" disabled={busy} onClick={() => void exportAll()}>
        <Icon name="download" size={18} />
        Eksportuj CSV
      </Button>
      {message ? (
        <p class="export-card__message" role="status">
          {message}
        </p>
      ) : null}
      <CsvImportButton onImported={p.onImported} />
    </Card>
  );
}
