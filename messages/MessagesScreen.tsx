import type { JSX } from "preact";
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useJournalChanges } from "../shell/hooks/useJournalReplacements";
import { useAlive } from "../shell/hooks/useBusyAction";
import { Icon } from "../shell/ui/icons";
import { focusItemOrHeading, focusWasIn } from "../shell/ui/listFocus";
import { PageHeader } from "../shell/ui/PageHeader";
import { formatDuration } from "../store/wording";
import { ComposeForm } from "./ComposeForm";
import { isMessageUnlocked, listMessages, type Message } from "./messages";
import { UnlockedCard } from "./UnlockedCard";
import "./messagesScreen.css";

/** The screen's clock steps this often; unlocking and countdowns follow the clock, not the exact time. */
export const clockStepMs = 30_000;

/** Locked messages show only a countdown; unlocked ones wait here for a decision. */
export function MessagesScreen(): JSX.Element | null {
  const [messages, setMessages] = useState<Message[] | null>(null);
  const [clock, setClock] = useState(() => Date.now());
  const alive = useAlive();
  const unlockedHeading = useId();
  const lockedHeading = useId();
  const unlockedList = useRef<HTMLUListElement>(null);
  const lockedTitle = useRef<HTMLHeadingElement>(null);
  // The place of a card that held focus when it went, so focus can land beside it.
  const refocusAt = useRef<number | null>(null);

  useEffect(() => {
    listMessages().then(
      (list) => {
        if (alive()) setMessages(list);
      },
      (error) => {
        console.warn("loading messages", error);
        if (alive()) setMessages([]);
      },
    );
    const timer = setInterval(() => setClock(Date.now()), clockStepMs);
    return () => {
      clearInterval(timer);
    };
  }, []);

  // Another device's rows: the list reads again (the first load is the one above).
  const changes = useJournalChanges();
  const seenChanges = useRef(changes);
  useEffect(() => {
    if (seenChanges.current === changes) return;
    seenChanges.current = changes;
    reload();
  }, [changes]);

  // Before the page paints, so focus never rests on the page itself in between.
  useLayoutEffect(() => {
    if (refocusAt.current === null) return;
    const index = refocusAt.current;
    refocusAt.current = null;
    focusItemOrHeading(unlockedList.current, index, lockedTitle.current);
  }, [messages]);

  // Leaves the clock alone: a message moves only at the clock's next step.
  function reload() {
    listMessages().then(
      (list) => {
        if (alive()) setMessages(list);
      },
      (error) => console.warn("reloading messages", error),
    );
  }

  // A postponed or deleted card leaves the list; focus it held goes to its neighbour.
  function cardChanged(id: string) {
    const cards = Array.from(unlockedList.current?.children ?? []);
    const index = cards.findIndex((card) => (card as HTMLElement).dataset.id === id);
    listMessages().then(
      (list) => {
        if (!alive()) return;
        if (index >= 0 && focusWasIn(cards[index])) refocusAt.current = index;
        setMessages(list);
      },
      (error) => console.warn("reloading messages", error),
    );
  }

  if (messages === null) return null;

  const unlocked = messages.filter((message) => isMessageUnlocked(message, clock));
  const locked = messages.filter((message) => !isMessageUnlocked(message, clock));

  return (
    <div class="messages-screen look-journal calm-in">
      <PageHeader title="Wiadomości" />
      <div class="journal-columns">
        <div class="journal-column">
          <ComposeForm onLocked={reload} />
        </div>
        <div class="journal-column">
          {unlocked.length > 0 ? (
            <section class="messages-section" aria-labelledby={unlockedHeading}>
              <h2 class="messages-heading" id={unlockedHeading}>
                Do otwarcia
              </h2>
              <ul class="messages-list unlocked-list" ref={unlockedList}>
                {unlocked.map((message) => (
                  <li key={message.id} data-id={message.id} class="messages-item">
                    <UnlockedCard message={message} onChanged={() => cardChanged(message.id)} />
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
          <section class="messages-section" aria-labelledby={lockedHeading}>
            <h2 class="messages-heading" id={lockedHeading} ref={lockedTitle} tabIndex={-1}>
              Zamknięte wiadomości
            </h2>
            {locked.length === 0 ? (
              <p class="messages-empty">Brak zamkniętych wiadomości.</p>
            ) : (
              <ul class="messages-list locked-list">
                {locked.map((message) => (
                  <li key={message.id} class="messages-item locked-row">
                    <Icon name="lock" size={18} class="locked-icon" />
                    <div class="locked-text">
                      <p class="locked-title">Wiadomość zamknięta</p>
                      <p class="locked-countdown">
                        Otworzy się za {formatDuration(Date.parse(message.unlockAt) - clock)}
                      </p>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
      </div>
    </div>
  );
}
