import ghostsUrl from "../../assets/mood-ghosts.svg";

/** Fragment ids of the mood symbols, indexed by mood level minus one. */
export const moodGhosts = ["ghost-drained", "ghost-low", "ghost-neutral", "ghost-content", "ghost-calm"] as const;

export type MoodGhost = (typeof moodGhosts)[number];

/** The symbol of a mood level; levels outside 1..5 (older or foreign data) get the neutral one. */
export function ghostFor(level: number): MoodGhost {
  return Number.isInteger(level) && level >= 1 && level <= 5 ? moodGhosts[level - 1] : "ghost-neutral";
}

/**
 * A mood symbol. With a label it is an image of its own; without one it only
 * decorates a control that carries the name.
 */
export function MoodSymbol(p: { level: number; label?: string; class?: string }) {
  const named = p.label !== undefined;
  return (
    <svg
      class={p.class ? `mood-symbol ${p.class}` : "mood-symbol"}
      viewBox="0 0 32 32"
      role={named ? "img" : undefined}
      aria-label={named ? p.label : undefined}
      aria-hidden={named ? undefined : "true"}
      focusable="false"
    >
      <use href={`${ghostsUrl}#${ghostFor(p.level)}`} />
    </svg>
  );
}
