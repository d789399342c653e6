import type { JSX } from "preact";
import { useRef } from "preact/hooks";
import { classes } from "./classes";
import "./ui.css";

export function SegmentedTabs<T extends string>(p: {
  value: T;
  options: { value: T; label: string }[];
  onChange: (value: T) => void;
  label?: string;
}): JSX.Element {
  const list = useRef<HTMLDivElement>(null);
  const selected = p.options.findIndex((option) => option.value === p.value);
  // One tab stop for the group, as tab lists have; the arrows move between the options.
  const stop = selected >= 0 ? selected : 0;

  function onKeyDown(event: KeyboardEvent) {
    const count = p.options.length;
    const buttons = list.current?.querySelectorAll<HTMLButtonElement>("[role=tab]");
    if (!buttons || count === 0) return;
    const at = Array.prototype.indexOf.call(buttons, document.activeElement);
    const from = at >= 0 ? at : stop;
    let next: number;
    switch (event.key) {
      case "ArrowRight":
        next = (from + 1) % count;
        break;
      case "ArrowLeft":
        next = (from - 1 + count) % count;
        break;
      case "Home":
        next = 0;
        break;
      case "End":
        next = count - 1;
        break;
      default:
        return;
    }
    event.preventDefault();
    buttons[next]?.focus();
    p.onChange(p.options[next].value);
  }

  return (
    <div ref={list} role="tablist" aria-label={p.label} class="segmented" onKeyDown={onKeyDown}>
      {p.options.map((option, index) => (
        <button
          key={option.value}
          type="button"
          role="tab"
          aria-selected={index === selected}
          tabIndex={index === stop ? 0 : -1}
          class={classes("segmented__tab", index === selected && "segmented__tab--selected")}
          onClick={() => p.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
