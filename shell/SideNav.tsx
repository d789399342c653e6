import type { JSX } from "preact";
import { navigate, tabs, type TabId } from "./routes";
import { Icon } from "./ui/icons";

/** The wide windows' navigation column. */
export function SideNav(p: { current: TabId }): JSX.Element {
  return (
    <nav class="side-nav" aria-label="Nawigacja">
      <ul class="side-nav__list">
        {tabs.map((tab) => (
          <li key={tab.id}>
            <button
              type="button"
              class="side-nav__item"
              aria-current={tab.id === p.current ? "page" : undefined}
              onClick={() => navigate(tab.id)}
            >
              <Icon name={tab.icon} size={20} class="side-nav__icon" />
              <span>{tab.label}</span>
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
