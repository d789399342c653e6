import { type JSX, render } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
import { Button } from "../../shell/ui/Button";
import { Card } from "../../shell/ui/Card";
import { device } from "../../store/device/device";
import { loadReport, type Report } from "./figures";
import { NO_ENTRIES, type PeriodChoice, periodLabels, resolvePeriod } from "./period";
import { ReportDocument } from "./ReportDocument";
import "./report.css";

const SAVED = "Zapisano plik PDF.";
const SAVE_FAILED = "Nie udało się zapisać pliku.";
const PRINT_FAILED = "Nie udało się otworzyć drukowania.";

/** The id of the print-only region: the only thing on paper while it is in the page. */
export const PRINT_REGION_ID = "report-print";

export const reportFileName = (report: Report): string =>
  `stillwren-raport-${report.period.first}_${report.period.last}.pdf`;

/** Sets the report into the page's print-only region, outside the app's own tree; null takes it out. */
function placeForPrint(report: Report | null, includeNotes: boolean): void {
  let region = document.getElementById(PRINT_REGION_ID);
  if (report === null) {
    if (region) {
      render(null, region);
      region.remove();
    }
    return;
  }
  if (!region) {
    region = document.createElement("div");
    region.id = PRINT_REGION_ID;
    document.body.append(region);
  }
  render(<ReportDocument report={report} includeNotes={includeNotes} />, region);
}

/** Printing starts after the region is laid out and its fonts have loaded. */
async function laidOut(): Promise<void> {
  await document.fonts?.ready;
  await new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}

/** "Raport dla lekarza": a period, the notes or not, then a PDF file or the print dialog. */
export function ReportCard(p: { today: string }): JSX.Element {
  const printing = device().printing;
  const [choice, setChoice] = useState<PeriodChoice>("days30");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [includeNotes, setIncludeNotes] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const { busy, start, end, alive } = useBusyAction();
  const placed = useRef(false);

  useEffect(
    () => () => {
      if (placed.current) placeForPrint(null, false);
    },
    [],
  );

  async function output(how: "pdf" | "print"): Promise<void> {
    if (!start()) return;
    setMessage(null);
    try {
      const period = resolvePeriod(choice, p.today, from, to);
      if ("error" in period) {
        setMessage(period.error);
        return;
      }
      let report: Report;
      try {
        report = await loadReport(period, p.today);
      } catch (error) {
        console.error("report", error);
        if (alive()) setMessage(how === "pdf" ? SAVE_FAILED : PRINT_FAILED);
        return;
      }
      if (!alive()) return;
      if (report.entries.length === 0) {
        setMessage(NO_ENTRIES);
        return;
      }
      placeForPrint(report, includeNotes);
      placed.current = true;
      await laidOut();
      try {
        if (how === "print") await printing.print();
        else if (await printing.savePdf(reportFileName(report))) {
          if (alive()) setMessage(SAVED);
        }
      } catch (error) {
        console.error("report", error);
        if (alive()) setMessage(how === "pdf" ? SAVE_FAILED : PRINT_FAILED);
      }
    } finally {
      end();
    }
  }

  return (
    <Card title="Raport dla lekarza" hint="PDF lub wydruk" class="report-card">
      <p class="report-card__text">Wykres, liczby i obserwacje z wybranego okresu na jednej kartce A4.</p>
      <fieldset class="report-card__periods">
        <legend class="report-card__legend">Okres</legend>
        {(Object.keys(periodLabels) as PeriodChoice[]).map((key) => (
          <label key={key} class="report-card__choice">
            <input
              type="radio"
              name="report-period"
              value={key}
              checked={choice === key}
              onChange={() => {
                setChoice(key);
                setMessage(null);
              }}
            />
            {periodLabels[key]}
          </label>
        ))}
      </fieldset>
      {choice === "range" && (
        <div class="report-card__range">
          <label>
            Od
            <input
              type="date"
              name="report-from"
              value={from}
              max={p.today}
              onInput={(e) => setFrom(e.currentTarget.value)}
            />
          </label>
          <label>
            Do
            <input type="date" name="report-to" value={to} onInput={(e) => setTo(e.currentTarget.value)} />
          </label>
        </div>
      )}
      <label class="report-card__choice">
        <input type="checkbox" checked={includeNotes} onChange={(e) => setIncludeNotes(e.currentTarget.checked)} />
        Dołącz notatki
      </label>
      <div class="report-card__actions">
        {printing.savesPdf && (
          <Button variant="quiet" size="md" disabled={busy} onClick={() => void output("pdf")}>
            Zapisz jako PDF
          </Button>
        )}
        <Button variant="quiet" size="md" disabled={busy} onClick={() => void output("print")}>
          Drukuj…
        </Button>
      </div>
      {message ? (
        <p class="report-card__message" role="status">
          {message}
        </p>
      ) : null}
    </Card>
  );
}
