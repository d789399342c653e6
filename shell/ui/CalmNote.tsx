import type { ComponentChildren, JSX } from "preact";
import "./ui.css";

export function CalmNote(p: { children?: ComponentChildren }): JSX.Element {
  return (
    <p class="calm-note calm-in" role="status">
      {p.children}
    </p>
  );
}
