import type { JSX } from "preact";
import { navigate, tabs, type TabId } from "./routes";
import { Icon } from "./ui/icons";

/** The narrow windows' floating navigation bar. */
export function BottomNav(p: { current: TabId }): JSX.Element {
  return (
    <nav class="bottom-nav" aria-label="Nawigacja">
      <ul class="bottom-nav__bar">
        {tabs.map((tab) => (
          <li key={tab.id}>
            <button
              type="button"
              class="bottom-nav__item"
              aria-current={tab.id === p.current ? "page" : undefined}
              onClick={() => navigate(tab.id)}
            >
              <Icon name={tab.icon} size={22} />
              <span class="bottom-nav__label">{tab.label}</span>
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
