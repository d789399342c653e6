import type { JSX } from "preact";
import { tabs } from "./routes";
import { Icon } from "./ui/icons";
import "./StartPlaceholder.css";

/** The start view until the real start screen arrives: the product's name and the four areas. */
export function StartPlaceholder(): JSX.Element {
  return (
    <div class="start-placeholder calm-in">
      <h1 class="start-placeholder__title">stillwren</h1>
      <p class="start-placeholder__tagline">
        Chwila offline dla siebie: nastrój, myśli i wiadomości, których nie wysyłasz od razu.
      </p>
      <nav class="start-placeholder__areas" aria-label="Sekcje dziennika">
        <ul class="start-placeholder__list">
          {tabs.map((tab) => (
            <li key={tab.id}>
              <a class="start-placeholder__row" href={tab.fragment}>
                <Icon name={tab.icon} size={22} class="start-placeholder__icon" />
                <span class="start-placeholder__label">{tab.label}</span>
                <span class="start-placeholder__arrow" aria-hidden="true">
                  →
                </span>
              </a>
            </li>
          ))}
        </ul>
      </nav>
    </div>
  );
}
