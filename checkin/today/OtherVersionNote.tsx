import { useEffect, useState } from "preact/hooks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
import { Button } from "../../shell/ui/Button";
import { journalSync } from "../../store/journal";
import { dismissOtherVersion, type OtherVersion, readOtherVersion, takeOtherVersion } from "../entries";
import { ratingScales } from "./RatingPicker";

function level(kind: "mood" | "anxiety", score: number): string {
  const choice = ratingScales[kind].choices.find((c) => c.score === score);
  return choice ? `${score}/5 · ${choice.label}` : `${score}/5`;
}

/**
 * Shown over the day's form when another device changed the same entry and its version lost:
 * that version can be taken back or let go. Read again after every exchange with the server.
 */
export function OtherVersionNote(p: { day: string; onTaken: () => void }) {
  const [other, setOther] = useState<OtherVersion | null>(null);
  const [reads, setReads] = useState(0);
  const [failed, setFailed] = useState(false);
  const { start, end, alive } = useBusyAction();
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let current = true;
    readOtherVersion(p.day).then(
      (found) => {
        if (current) setOther(found);
      },
      (error) => console.warn("the other version of the entry", error),
    );
    return () => {
      current = false;
    };
  }, [p.day, reads]);

  useEffect(
    () =>
      journalSync()?.onStatus((status) => {
        if (status.kind === "synced") setReads((n) => n + 1);
      }),
    [],
  );

  if (!other) return null;

  async function act(action: () => Promise<unknown>, taken: boolean) {
    if (!start()) return;
    setBusy(true);
    setFailed(false);
    try {
      await action();
      if (!alive()) return;
      if (taken) p.onTaken();
      setReads((n) => n + 1);
    } catch (error) {
      console.warn("the other version of the entry", error);
      if (alive()) setFailed(true);
    } finally {
      end();
      if (alive()) setBusy(false);
    }
  }

  return (
    <section class="other-version calm-in" aria-label="Inna wersja wpisu">
      <p class="other-version__title">Ten wpis zmieniono też na innym urządzeniu</p>
      <p class="other-version__levels">
        Tamta wersja: nastrój {level("mood", other.mood)}, lęk {level("anxiety", other.anxiety)}
      </p>
      {other.note ? (
        <blockquote class="other-version__note">{other.note}</blockquote>
      ) : (
        <p class="other-version__levels">Bez notatki.</p>
      )}
      <div class="other-version__actions">
        <Button
          variant="quiet"
          size="sm"
          disabled={busy}
          onClick={() => act(() => takeOtherVersion(p.day, other), true)}
        >
          Przywróć tamtą wersję
        </Button>
        <Button variant="ghost" size="sm" disabled={busy} onClick={() => act(() => dismissOtherVersion(other), false)}>
          Zostaw tę wersję
        </Button>
      </div>
      {failed && (
        <p class="save-error" role="alert">
          Nie udało się. Spróbuj jeszcze raz.
        </p>
      )}
    </section>
  );
}
