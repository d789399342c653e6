import type { JSX } from "preact";
import { type OrvelleData, type UnlockCounts, unlockCategoryLabels } from "../../account/orvelle";
import { Button } from "../../shell/ui/Button";
import { Card } from "../../shell/ui/Card";
import "./history.css";

/**
 * Orvelle unlocks of the 30 days by reason. `counts` is null while the snapshot
 * holds no history list.
 */
export function UnlocksCard(p: { orvelle: OrvelleData; counts: UnlockCounts | null }): JSX.Element {
  const { orvelle, counts } = p;
  let body: JSX.Element;
  if (orvelle.error !== "") {
    body = (
      <div class="unlocks__error">
        <p>{orvelle.error}</p>
        <Button variant="quiet" size="sm" onClick={() => orvelle.refresh()}>
          Spróbuj ponownie
        </Button>
      </div>
    );
  } else if (counts !== null) {
    body = (
      <>
        <p class="unlocks__total">{`Łącznie · ${counts.total}`}</p>
        <dl class="unlocks__grid">
          {unlockCategoryLabels.map(({ category, label }) => (
            <div key={category} class="unlocks__cell">
              <dt>{label}</dt>
              <dd>{counts.counts[category]}</dd>
            </div>
          ))}
        </dl>
      </>
    );
  } else if (orvelle.loading) {
    body = <p class="unlocks__state">Wczytywanie danych Orvelle…</p>;
  } else {
    body = (
      <a class="unlocks__link" href="#orvelle">
        Otwórz ustawienia Orvelle
      </a>
    );
  }
  return (
    <Card title="Odblokowania Orvelle" hint="ostatnie 30 dni" class="unlocks-card">
      {body}
    </Card>
  );
}
