import type { JSX } from "preact";

export type IconName =
  | "sun"
  | "feather"
  | "envelope"
  | "shield"
  | "check"
  | "arrow-left"
  | "plus"
  | "x"
  | "lock"
  | "download"
  | "refresh"
  | "trash"
  | "upload";

// Line drawings on a 24 × 24 grid; the stroke and its caps are set once on the svg.
const drawings: Record<IconName, JSX.Element> = {
  sun: (
    <>
      <circle cx="12" cy="12" r="4" />
      <path d="M12 2.75v2M12 19.25v2M2.75 12h2M19.25 12h2M5.46 5.46l1.41 1.41M17.13 17.13l1.41 1.41M5.46 18.54l1.41-1.41M17.13 6.87l1.41-1.41" />
    </>
  ),
  feather: (
    <>
      <path d="M7 17C6.5 10.5 11.5 5 19.5 4.5c0 3.5-1 6-2.7 7.9H14l1.4 1.5C13.4 16 10.6 17.2 7 17Z" />
      <path d="M4.5 19.5 14.5 9.5" />
    </>
  ),
  envelope: (
    <>
      <rect x="3" y="5.25" width="18" height="13.5" rx="2.25" />
      <path d="m3.75 7.5 8.25 6 8.25-6" />
    </>
  ),
  shield: (
    <>
      <path d="M12 3 4.75 5.75v5.5c0 4.6 3 8.1 7.25 9.75 4.25-1.65 7.25-5.15 7.25-9.75v-5.5Z" />
    </>
  ),
  check: <path d="m5 12.5 4.5 4.5 9.5-10" />,
  "arrow-left": <path d="M19.25 12H4.75M11 5.75 4.75 12 11 18.25" />,
  plus: <path d="M12 5v14M5 12h14" />,
  x: <path d="M6.5 6.5l11 11M17.5 6.5l-11 11" />,
  lock: (
    <>
      <rect x="4.75" y="10.5" width="14.5" height="10" rx="2.25" />
      <path d="M8 10.5V7.5a4 4 0 0 1 8 0v3" />
    </>
  ),
  // An arrow pointing down into a tray.
  download: (
    <>
      <path d="M12 3.75v11M7.5 10.25 12 14.75l4.5-4.5" />
      <path d="M4.75 14.75v3.5c0 1 .75 1.75 1.75 1.75h11c1 0 1.75-.75 1.75-1.75v-3.5" />
    </>
  ),
  // Two arrows chasing each other round a circle.
  refresh: (
    <>
      <path d="M19.25 12a7.25 7.25 0 0 1-12.4 5.1M4.75 12a7.25 7.25 0 0 1 12.4-5.1" />
      <path d="M17.5 3.25v3.75h-3.75M6.5 20.75V17h3.75" />
    </>
  ),
  trash: (
    <>
      <path d="M4.75 6.75h14.5M9.75 6.75v-2h4.5v2" />
      <path d="M6.5 6.75l.85 12.1c.07 1 .9 1.4 1.9 1.4h5.5c1 0 1.83-.4 1.9-1.4l.85-12.1M10.25 10.5v6M13.75 10.5v6" />
    </>
  ),
  // An arrow rising out of a tray.
  upload: (
    <>
      <path d="M12 14.75v-11M7.5 8.25 12 3.75l4.5 4.5" />
      <path d="M4.75 14.75v3.5c0 1 .75 1.75 1.75 1.75h11c1 0 1.75-.75 1.75-1.75v-3.5" />
    </>
  ),
};

export function Icon(p: { name: IconName; size?: number; class?: string }): JSX.Element {
  const size = p.size ?? 20;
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
      {drawings[p.name]}
    </svg>
  );
}
