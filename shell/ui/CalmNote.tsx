import type { ComponentChildren, JSX } from "preact";
import "./ui.css";

/** `live` off when the caller already holds the note inside a live region of its own. */
export function CalmNote(p: { live?: boolean; children?: ComponentChildren }): JSX.Element {
  return (
    <p class="calm-note calm-in" role={p.live === false ? undefined : "status"}>
      {p.children}
    </p>
  );
}
