import type { JSX } from "preact";
import { useRef, useState } from "preact/hooks";
import { useBusyAction } from "../shell/hooks/useBusyAction";
import { Button } from "../shell/ui/Button";
import { isBlank } from "../store/text";
import { lockNewMessage } from "./messages";
import { device } from "../store/device/device";

export const recipientMaxLength = 120;
export const bodyMaxLength = 8000;

export const lockFailed = "Nie udało się zamknąć wiadomości. Spróbuj jeszcze raz.";

// The unlock is announced by a notification; ask while the user is here and acting.
function askForNotifications(): void {
  try {
    const { notifications } = device();
    notifications.ensurePermission().catch(() => {});
  } catch {
    /* whatever it says, the message is locked all the same */
  }
}

/** Writes a message and locks it for 24 hours; nothing is ever sent from here. */
export function ComposeForm(p: { onLocked: () => void }): JSX.Element {
  const [recipient, setRecipient] = useState("");
  const [body, setBody] = useState("");
  const [failed, setFailed] = useState(false);
  const recipientField = useRef<HTMLInputElement>(null);
  // One lock at a time, also before the disabled button reaches the screen.
  const { busy, start, end, alive } = useBusyAction();

  async function lock(event: Event) {
    event.preventDefault();
    if (isBlank(body) || !start()) return;
    setFailed(false);
    askForNotifications();
    const sentRecipient = recipient;
    const sentBody = body;
    try {
      await lockNewMessage(sentRecipient, sentBody);
      if (!alive()) return;
      // Text typed while the call ran belongs to the next message: only what was locked is cleared.
      setRecipient((current) => (current === sentRecipient ? "" : current));
      setBody((current) => (current === sentBody ? "" : current));
      p.onLocked();
      // The pressed button goes disabled with the emptied body; the next message starts here.
      recipientField.current?.focus();
    } catch (error) {
      // The text stays for another try.
      console.warn("locking a message", error);
      if (alive()) setFailed(true);
    } finally {
      end();
    }
  }

  return (
    <form class="compose-form" onSubmit={lock} noValidate>
      <input
        ref={recipientField}
        type="text"
        class="text-field"
        placeholder="Do kogo"
        aria-label="Do kogo"
        maxLength={recipientMaxLength}
        value={recipient}
        onInput={(event) => setRecipient(event.currentTarget.value)}
      />
      <textarea
        class="text-field compose-body"
        placeholder="Co chcesz napisać?"
        aria-label="Treść"
        rows={6}
        maxLength={bodyMaxLength}
        value={body}
        onInput={(event) => setBody(event.currentTarget.value)}
      />
      <Button type="submit" variant="primary" class="compose-submit" disabled={busy || isBlank(body)}>
        Zamknij na 24 h
      </Button>
      <p class="compose-error" role="alert">
        {failed ? lockFailed : null}
      </p>
      <p class="compose-note">Nic nie wyślemy za Ciebie.</p>
    </form>
  );
}
