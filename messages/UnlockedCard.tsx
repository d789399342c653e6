import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { device } from "../store/device/device";
import { useAlive } from "../shell/hooks/useBusyAction";
import { Button } from "../shell/ui/Button";
import { CalmNote } from "../shell/ui/CalmNote";
import { Card } from "../shell/ui/Card";
import { addToTherapy } from "../thoughts";
import { markSent, type Message, postponeByDay, removeMessage } from "./messages";

export const postponeFailed = "Nie udało się odłożyć wiadomości. Spróbuj jeszcze raz.";
export const removeFailed = "Nie udało się usunąć wiadomości. Spróbuj jeszcze raz.";

type CopyResult = "none" | "copied" | "failed";
type TherapyState = "idle" | "saving" | "saved" | "error";

/**
 * One unlocked message with its decisions. Its state lives only as long as the card:
 * nothing of it is stored, so a reopened screen starts afresh.
 */
export function UnlockedCard(p: { message: Message; onChanged: () => void }): JSX.Element {
  const { message } = p;
  const [copy, setCopy] = useState<CopyResult>("none");
  const [confirming, setConfirming] = useState(false);
  const [therapy, setTherapy] = useState<TherapyState>("idle");
  const [failure, setFailure] = useState<typeof postponeFailed | typeof removeFailed | null>(null);
  const alive = useAlive();
  const keepButton = useRef<HTMLButtonElement>(null);
  const deleteButton = useRef<HTMLButtonElement>(null);
  // Whether a row swap came from the keyboard user's press, so focus follows it and only then.
  const swapped = useRef(false);

  useEffect(() => {
    if (!swapped.current) return;
    swapped.current = false;
    (confirming ? keepButton : deleteButton).current?.focus();
  }, [confirming]);

  function confirm(next: boolean) {
    swapped.current = true;
    setConfirming(next);
  }

  async function copyBody() {
    const copied = await device().copyText(message.body);
    if (!alive()) return;
    setCopy(copied ? "copied" : "failed");
    // Only a copy that reached the clipboard counts as sending by hand.
    if (copied) markSent(message.id).catch((error) => console.warn("marking a message sent", error));
  }

  async function postpone() {
    setFailure(null);
    try {
      await postponeByDay(message.id);
    } catch (error) {
      console.warn("postponing a message", error);
      if (alive()) setFailure(postponeFailed);
      return;
    }
    p.onChanged();
  }

  async function toTherapy() {
    setTherapy("saving");
    try {
      // The message's own id: pressed again, even after reopening, it stores nothing new.
      await addToTherapy(message.body, message.id);
      if (alive()) setTherapy("saved");
    } catch (error) {
      console.warn("adding a message to therapy", error);
      if (alive()) setTherapy("error");
    }
  }

  async function remove() {
    setFailure(null);
    try {
      await removeMessage(message.id);
    } catch (error) {
      console.warn("deleting a message", error);
      if (alive()) setFailure(removeFailed);
      return;
    }
    p.onChanged();
  }

  return (
    <Card flat class="unlocked-card calm-in">
      <p class="unlocked-meta">
        Minęły 24 godziny
        {message.recipient !== "" ? (
          <>
            {" · do: "}
            <span class="unlocked-recipient">{message.recipient}</span>
          </>
        ) : null}
      </p>
      <p class="unlocked-body">{message.body}</p>
      {confirming ? (
        <div class="unlocked-actions unlocked-actions--confirm">
          <span class="unlocked-question">Usunąć tę wiadomość?</span>
          <Button ref={keepButton} variant="ghost" size="sm" onClick={() => confirm(false)}>
            Zostaw
          </Button>
          <Button variant="quiet" size="sm" onClick={() => void remove()}>
            Usuń
          </Button>
        </div>
      ) : (
        <div class="unlocked-actions">
          <Button variant="primary" size="sm" onClick={() => void copyBody()}>
            Kopiuj, wyślę ręcznie
          </Button>
          <Button variant="quiet" size="sm" onClick={() => void postpone()}>
            Odłóż o 24 h
          </Button>
          <Button
            variant="quiet"
            size="sm"
            disabled={therapy === "saving" || therapy === "saved"}
            onClick={() => void toTherapy()}
          >
            {therapy === "saved" ? "Dodano na terapię" : "Na terapię"}
          </Button>
          <Button ref={deleteButton} variant="ghost" size="sm" onClick={() => confirm(true)}>
            Usuń
          </Button>
        </div>
      )}
      {/* Both regions are there from the start, so that screen readers announce what arrives. */}
      <p class="unlocked-alert" role="alert">
        {therapy === "error" ? "Nie udało się dodać wiadomości na terapię." : null}
        {therapy === "error" && failure ? " " : null}
        {failure}
      </p>
      <div role="status">
        {copy === "copied" ? (
          <CalmNote live={false}>Skopiowane. Wyślij, tylko jeśli nadal tego chcesz.</CalmNote>
        ) : null}
        {copy === "failed" ? (
          <CalmNote live={false}>Nie udało się skopiować — zaznacz tekst i skopiuj ręcznie.</CalmNote>
        ) : null}
      </div>
    </Card>
  );
}
