import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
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
  // One export at a time, also before the disabled button reaches the screen.
  const { busy, start, end, alive } = useBusyAction();

  async function exportAll(): Promise<void> {
    if (!start()) return;
    setMessage(null);
    try {
      // A cancelled save dialog is no failure and says nothing.
      if ((await exportEntriesCsv()) && alive()) setMessage(SAVED);
    } catch (error) {
      console.error("export", error);
      if (alive()) setMessage(FAILED);
    } finally {
      end();
    }
  }

  return (
    <Card title="Eksport" hint="dla lekarza" class="export-card">
      <p class="export-card__text">Wszystkie wpisy w pliku CSV — otworzysz go w Excelu lub Arkuszach.</p>
      <Button variant="quiet" size="md" disabled={busy} onClick={() => void exportAll()}>
        <Icon name="download" size={18} />
        Eksportuj CSV
      </Button>
      {/* Always there, holding its line, so a message moves nothing under it. */}
      <p class="export-card__message" role="status">
        {message}
      </p>
      <CsvImportButton onImported={p.onImported} />
    </Card>
  );
}
