import type { ComponentChildren, JSX } from "preact";
import "./ui.css";

export function PageHeader(p: { title: string; subtitle?: string; actions?: ComponentChildren }): JSX.Element {
  const hasActions = p.actions !== undefined && p.actions !== null && p.actions !== false;
  return (
    <header class="page-header">
      <div class="page-header__text">
        <h1 class="page-header__title">{p.title}</h1>
        {p.subtitle ? <p class="page-header__subtitle">{p.subtitle}</p> : null}
      </div>
      {hasActions ? <div class="page-header__actions">{p.actions}</div> : null}
    </header>
  );
}
