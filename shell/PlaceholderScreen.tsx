import type { JSX } from "preact";
import { PageHeader } from "./ui/PageHeader";

/** Stands in for an area whose screen is not here yet. */
export function PlaceholderScreen(p: { title: string }): JSX.Element {
  return (
    <div class="calm-in">
      <PageHeader title={p.title} />
    </div>
  );
}
