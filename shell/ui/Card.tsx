import type { ComponentChildren, JSX, Ref } from "preact";
import { useId } from "preact/hooks";
import { classes } from "./classes";
import "./ui.css";

export function Card(p: {
  title?: string;
  hint?: ComponentChildren;
  flat?: boolean;
  class?: string;
  /** Given, the title can take focus from code (a place to land when the card's content goes). */
  titleRef?: Ref<HTMLHeadingElement>;
  children?: ComponentChildren;
}): JSX.Element {
  const titleId = useId();
  const titled = p.title !== undefined;
  const hasHint = p.hint !== undefined && p.hint !== null && p.hint !== false && p.hint !== "";
  return (
    <section class={classes("card", p.flat && "card--flat", p.class)} aria-labelledby={titled ? titleId : undefined}>
      {titled ? (
        <div class="card__head">
          <h2 class="card__title" id={titleId} ref={p.titleRef} tabIndex={p.titleRef ? -1 : undefined}>
            {p.title}
          </h2>
          {hasHint ? <span class="card__hint">{p.hint}</span> : null}
        </div>
      ) : null}
      {p.children}
    </section>
  );
}
