// Where keyboard focus goes when an item it was on leaves a list: the item now at the same
// place, else the one before it, else the list's heading.

/** True when focus is inside `element` or was dropped to the page (the focused control went away). */
export function focusWasIn(element: Element | null | undefined): boolean {
  const active = document.activeElement;
  if (!active || active === document.body || !active.isConnected) return true;
  return !!element && element.contains(active);
}

/** Focuses the first button of the item at `index` (or the last item), else `fallback`. */
export function focusItemOrHeading(
  list: Element | null | undefined,
  index: number,
  fallback: HTMLElement | null | undefined,
): void {
  const items = list ? Array.from(list.children) : [];
  const item = items[Math.min(index, items.length - 1)];
  const target = item?.querySelector<HTMLElement>("button:not([disabled])") ?? fallback;
  target?.focus();
}
