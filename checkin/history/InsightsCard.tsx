import type { JSX } from "preact";
import { Card } from "../../shell/ui/Card";
import type { Insights } from "./insights";
import "./history.css";

/** The observations, one paragraph per sentence, in a fixed order. */
export function InsightsCard(p: { insights: Insights }): JSX.Element {
  const { thoughtLine, conditionalLines, moodRangeLines, messageLine } = p.insights;
  return (
    <Card title="Obserwacje" hint="ostatnie 30 dni" class="insights-card">
      <div class="insights">
        {thoughtLine !== null && <p>{thoughtLine}</p>}
        {conditionalLines.map((line) => (
          <p key={line}>{line}</p>
        ))}
        {moodRangeLines !== null && (
          <div class="insights__range">
            <p>{moodRangeLines.main}</p>
            <p class="insights__sub">{moodRangeLines.sub}</p>
          </div>
        )}
        {messageLine !== null && <p>{messageLine}</p>}
      </div>
    </Card>
  );
}
