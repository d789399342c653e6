import type { JSX } from "preact";

/** A padlock in the line style of the shell's icons: 24 × 24 grid, 1.5 stroke, round ends. */
export function LockIcon(p: { size?: number; class?: string }): JSX.Element {
  const size = p.size ?? 18;
  return (
    <svg
      class={p.class ? `icon ${p.class}` : "icon"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <rect x="4.75" y="10.5" width="14.5" height="10" rx="2.25" />
      <path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" />
    </svg>
  );
}
