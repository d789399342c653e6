import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { Button } from "../shell/ui/Button";
import { Card } from "../shell/ui/Card";
import { relativeTimeLabel } from "../store/wording";
import { listTherapyThoughts, setThoughtStatus, type Thought } from "./thoughts";

/** Therapy thoughts until they are discussed; read again whenever `revision` changes. */
export function TherapyList(p: { revision: number }): JSX.Element | null {
  const [items, setItems] = useState<Thought[] | null>(null);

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

  async function discussed(id: string) {
    try {
      await setThoughtStatus(id, "discussed");
    } catch (error) {
      console.warn("marking a thought discussed", error);
      return;
    }
    setItems((current) => current && current.filter((thought) => thought.id !== id));
  }

  if (items === null) return null;

  return (
    <div class="therapy-block">
      <Card flat title="Na terapię" class="therapy-card">
        {items.length === 0 ? (
          <p class="therapy-empty">Pusto. Myśli oznaczone „na terapię” pojawią się tutaj.</p>
        ) : (
          <ul class="thought-list">
            {items.map((thought) => (
              <li key={thought.id} class="thought-item therapy-item">
                <div class="therapy-text">
                  <p class="thought-body">{thought.body}</p>
                  <p class="thought-time">{relativeTimeLabel(thought.createdAt)}</p>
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
