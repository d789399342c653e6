import type { JSX } from "preact";
import "./ui.css";

/** The track only: the caller's button carries the switch role and its state. */
export function Switch(p: { on: boolean }): JSX.Element {
  return (
    <span class={p.on ? "switch switch--on" : "switch"} aria-hidden="true">
      <span class="switch__knob" />
    </span>
  );
}
