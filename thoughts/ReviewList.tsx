import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { Button } from "../shell/ui/Button";
import { Card } from "../shell/ui/Card";
import { classes } from "../shell/ui/classes";
import { relativeTimeLabel } from "../store/wording";
import { listReviewThoughts, setThoughtStatus, type Thought, type ThoughtStatus } from "./thoughts";

/** How long a decided thought fades before it leaves the list; the CSS fade matches it. */
export const leaveMs = 200;

const decisions: { label: string; status: ThoughtStatus }[] = [
  { label: "Nadal ważne", status: "important" },
  { label: "Już nie", status: "let_go" },
  { label: "Na terapię", status: "therapy" },
];

type Item = { thought: Thought; leaving: boolean };

/** Parked thoughts due when the screen opened; not refreshed while it stays open. */
export function ReviewList(p: { onTherapyAdded: () => void }): JSX.Element {
  const [items, setItems] = useState<Item[]>([]);
  const alive = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    alive.current = true;
    listReviewThoughts(new Date()).then(
      (thoughts) => {
        if (alive.current) setItems(thoughts.map((thought) => ({ thought, leaving: false })));
      },
      (error) => console.warn("loading thoughts for review", error),
    );
    return () => {
      alive.current = false;
      for (const timer of timers.current) clearTimeout(timer);
      timers.current.clear();
    };
  }, []);

  async function decide(id: string, status: ThoughtStatus) {
    try {
      await setThoughtStatus(id, status);
    } catch (error) {
      console.warn("reviewing a thought", error);
      return;
    }
    if (!alive.current) return;
    setItems((current) => current.map((item) => (item.thought.id === id ? { ...item, leaving: true } : item)));
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setItems((current) => current.filter((item) => item.thought.id !== id));
      if (status === "therapy") p.onTherapyAdded();
    }, leaveMs);
    timers.current.add(timer);
  }

  return (
    <Card flat title="Odłożone myśli" class="review-card">
      {items.length === 0 ? (
        <p class="thoughts-empty">Brak odłożonych myśli do przejrzenia.</p>
      ) : (
        <ul class="thought-list">
          {items.map(({ thought, leaving }) => (
            <li key={thought.id} class={classes("thought-item review-item", leaving && "review-item--leaving")}>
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
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
