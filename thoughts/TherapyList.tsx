import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { Button } from "../shell/ui/Button";
import { Card } from "../shell/ui/Card";
import { focusItemOrHeading, focusWasIn } from "../shell/ui/listFocus";
import { relativeTimeLabel } from "../store/wording";
import { listTherapyThoughts, setThoughtStatus, type Thought } from "./thoughts";

export const discussedFailed = "Nie udało się oznaczyć jako omówione. Spróbuj jeszcze raz.";

/** Therapy thoughts until they are discussed; read again whenever `revision` changes. */
export function TherapyList(p: { revision: number }): JSX.Element | null {
  const [items, setItems] = useState<Thought[] | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const refocusAt = useRef<number | null>(null);

  useEffect(() => {
    // A load overtaken by a newer one, or finishing after the screen closed, is dropped.
    let current = true;
    listTherapyThoughts().then(
      (thoughts) => {
        if (current) setItems(thoughts);
      },
      (error) => {
        console.warn("loading therapy thoughts", error);
        if (current) setItems([]);
      },
    );
    return () => {
      current = false;
    };
  }, [p.revision]);

  // Before the page paints, so focus never rests on the page itself in between.
  useLayoutEffect(() => {
    if (refocusAt.current === null) return;
    const index = refocusAt.current;
    refocusAt.current = null;
    focusItemOrHeading(list.current, index, heading.current);
  }, [items]);

  async function discussed(id: string) {
    setFailed(null);
    try {
      await setThoughtStatus(id, "discussed");
    } catch (error) {
      console.warn("marking a thought discussed", error);
      setFailed(id);
      return;
    }
    const children = Array.from(list.current?.children ?? []);
    const index = children.findIndex((child) => (child as HTMLElement).dataset.id === id);
    if (index >= 0 && focusWasIn(children[index])) refocusAt.current = index;
    setItems((current) => current && current.filter((thought) => thought.id !== id));
  }

  if (items === null) return null;

  return (
    <div class="therapy-block">
      <Card flat title="Na terapię" class="therapy-card" titleRef={heading}>
        {items.length === 0 ? (
          <p class="therapy-empty">Pusto. Myśli oznaczone „na terapię” pojawią się tutaj.</p>
        ) : (
          <ul class="thought-list" ref={list}>
            {items.map((thought) => (
              <li key={thought.id} data-id={thought.id} class="thought-item therapy-item">
                <div class="therapy-text">
                  <p class="thought-body">{thought.body}</p>
                  <p class="thought-time">{relativeTimeLabel(thought.createdAt)}</p>
                  <p class="thought-error" role="alert">
                    {failed === thought.id ? discussedFailed : null}
                  </p>
                </div>
                <Button variant="ghost" size="sm" class="therapy-done" onClick={() => void discussed(thought.id)}>
                  Omówione
                </Button>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}
