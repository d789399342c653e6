import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { Button } from "../shell/ui/Button";
import { Card } from "../shell/ui/Card";
import { exportEntriesCsv } from "./csv";
import "./ExportCard.css";

const SAVED = "Zapisano plik CSV.";
const FAILED = "Nie udało się zapisać pliku.";

// An arrow pointing down into a tray.
function DownloadIcon(): JSX.Element {
  return (
    <svg
      class="icon"
      width={18}
      height={18}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d="M12 3.75v11M7.5 10.25 12 14.75l4.5-4.5" />
      <path d="M4.75 14.75v3.5c0 1 .75 1.75 1.75 1.75h11c1 0 1.75-.75 1.75-1.75v-3.5" />
    </svg>
  );
}

/** Every day entry as a CSV file; the button stays usable while an export runs. */
export function ExportCard(): JSX.Element {
  const [message, setMessage] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  async function exportAll(): Promise<void> {
    setMessage(null);
    try {
      // A cancelled save dialog is no failure and says nothing.
      if ((await exportEntriesCsv()) && live.current) setMessage(SAVED);
    } catch (error) {
      console.error("export", error);
      if (live.current) setMessage(FAILED);
    }
  }

  return (
    <Card title="Eksport" hint="dla lekarza" class="export-card">
      <p class="export-card__text">Wszystkie wpisy w pliku CSV — otworzysz go w Excelu lub Arkuszach.</p>
      <Button variant="quiet" size="md" onClick={() => void exportAll()}>
        <DownloadIcon />
        Eksportuj CSV
      </Button>
      {message ? (
        <p class="export-card__message" role="status">
          {message}
        </p>
      ) : null}
    </Card>
  );
}
