import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useAlive } from "../shell/hooks/useBusyAction";
import { Button } from "../shell/ui/Button";
import { Card } from "../shell/ui/Card";
import { classes } from "../shell/ui/classes";
import { focusItemOrHeading, focusWasIn } from "../shell/ui/listFocus";
import { relativeTimeLabel } from "../store/wording";
import { listReviewThoughts, setThoughtStatus, type Thought, type ThoughtStatus } from "./thoughts";

/** How long a decided thought fades before it leaves the list; the CSS fade matches it. */
export const leaveMs = 200;

export const decisionFailed = "Nie udało się zapisać decyzji. Spróbuj jeszcze raz.";

const decisions: { label: string; status: ThoughtStatus }[] = [
  { label: "Nadal ważne", status: "important" },
  { label: "Już nie", status: "let_go" },
  { label: "Na terapię", status: "therapy" },
];

type Item = { thought: Thought; leaving: boolean; failed: boolean };

/** Parked thoughts due when the screen opened; not refreshed while it stays open. */
export function ReviewList(p: { onTherapyAdded: () => void }): JSX.Element {
  const [items, setItems] = useState<Item[]>([]);
  const alive = useAlive();
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const list = useRef<HTMLUListElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  // The place of a decided item that held focus, so focus can land beside it once it is gone.
  const refocusAt = useRef<number | null>(null);

  useEffect(() => {
    listReviewThoughts(new Date()).then(
      (thoughts) => {
        if (alive()) setItems(thoughts.map((thought) => ({ thought, leaving: false, failed: false })));
      },
      (error) => console.warn("loading thoughts for review", error),
    );
    return () => {
      for (const timer of timers.current) clearTimeout(timer);
      timers.current.clear();
    };
  }, []);

  // Before the page paints, so focus never rests on the page itself in between.
  useLayoutEffect(() => {
    if (refocusAt.current === null) return;
    const index = refocusAt.current;
    refocusAt.current = null;
    focusItemOrHeading(list.current, index, heading.current);
  }, [items]);

  const mark = (id: string, change: Partial<Item>) =>
    setItems((current) => current.map((item) => (item.thought.id === id ? { ...item, ...change } : item)));

  async function decide(id: string, status: ThoughtStatus) {
    mark(id, { failed: false });
    try {
      await setThoughtStatus(id, status);
    } catch (error) {
      console.warn("reviewing a thought", error);
      if (alive()) mark(id, { failed: true });
      return;
    }
    if (!alive()) return;
    mark(id, { leaving: true });
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      const children = Array.from(list.current?.children ?? []);
      const index = children.findIndex((child) => (child as HTMLElement).dataset.id === id);
      if (index >= 0 && focusWasIn(children[index])) refocusAt.current = index;
      setItems((current) => current.filter((item) => item.thought.id !== id));
      if (status === "therapy") p.onTherapyAdded();
    }, leaveMs);
    timers.current.add(timer);
  }

  return (
    <Card flat title="Odłożone myśli" class="review-card" titleRef={heading}>
      {items.length === 0 ? (
        <p class="thoughts-empty">Brak odłożonych myśli do przejrzenia.</p>
      ) : (
        <ul class="thought-list" ref={list}>
          {items.map(({ thought, leaving, failed }) => (
            <li
              key={thought.id}
              data-id={thought.id}
              class={classes("thought-item review-item", leaving && "review-item--leaving")}
            >
              <p class="thought-body">{thought.body}</p>
              <p class="thought-time">{relativeTimeLabel(thought.createdAt)}</p>
              <div class="review-decisions">
                {decisions.map((decision) => (
                  <Button
                    key={decision.status}
                    variant="quiet"
                    size="sm"
                    onClick={() => void decide(thought.id, decision.status)}
                  >
                    {decision.label}
                  </Button>
                ))}
              </div>
              <p class="thought-error" role="alert">
                {failed ? decisionFailed : null}
              </p>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
