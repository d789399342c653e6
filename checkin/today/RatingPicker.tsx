import { useId } from "preact/hooks";
import { Card } from "../../shell/ui/Card";
import { MoodSymbol } from "../../shell/ui/MoodSymbol";

export { moodGhosts } from "../../shell/ui/MoodSymbol";

export type RatingKind = "mood" | "anxiety" | "sleep";

export interface RatingChoice {
  readonly score: number;
  readonly label: string;
}

export interface RatingScale {
  readonly kind: RatingKind;
  readonly title: string;
  /** Shown while nothing is chosen; sleep has none. */
  readonly hint: string | null;
  readonly choices: readonly RatingChoice[];
}

/** The three pickers, in the order of the form. */
export const ratingScales: { readonly [K in RatingKind]: RatingScale } = {
  mood: {
    kind: "mood",
    title: "Nastrój",
    hint: "wybierz minkę",
    choices: [
      { score: 1, label: "dno" },
      { score: 2, label: "słabo" },
      { score: 3, label: "ok" },
      { score: 4, label: "dobrze" },
      { score: 5, label: "super" },
    ],
  },
  anxiety: {
    kind: "anxiety",
    title: "Lęk",
    hint: "wybierz odpowiedź",
    choices: [
      { score: 1, label: "nie było" },
      { score: 3, label: "był" },
      { score: 5, label: "był mocny" },
    ],
  },
  sleep: {
    kind: "sleep",
    title: "Sen",
    hint: null,
    choices: [
      { score: 4, label: "<5h" },
      { score: 5, label: "5h" },
      { score: 6, label: "6h" },
      { score: 7, label: "7h" },
      { score: 8, label: "8h" },
      { score: 9, label: "9h+" },
    ],
  },
};

export function choiceText(kind: RatingKind, choice: RatingChoice): string {
  return kind === "mood" ? `${choice.score}/5 · ${choice.label}` : choice.label;
}

/**
 * The choice shown as chosen for a stored value. Anxiety has three answers on a
 * five-level scale, so entries from the older scale (2, 4) show the next answer up.
 */
export function chosenChoice(kind: RatingKind, value: number | null): RatingChoice | null {
  if (value === null) return null;
  const { choices } = ratingScales[kind];
  const found =
    kind === "anxiety"
      ? choices.find((choice) => choice.score >= value)
      : choices.find((choice) => choice.score === value);
  return found ?? null;
}

export function RatingPicker(p: { kind: RatingKind; value: number | null; onChange: (score: number) => void }) {
  const scale = ratingScales[p.kind];
  const group = useId();
  const chosen = chosenChoice(p.kind, p.value);
  // Sleep has no hint at all, chosen or not.
  const hint = p.kind === "sleep" ? null : chosen ? choiceText(p.kind, chosen) : scale.hint;
  const textTiles = p.kind !== "mood";

  return (
    <Card
      flat
      class={`rating-card rating-${p.kind}`}
      title={scale.title}
      hint={hint === null ? undefined : <span class="rating-hint">{hint}</span>}
    >
      <div role="radiogroup" aria-label={scale.title} class="rating-tiles">
        {scale.choices.map((choice) => {
          const isChosen = chosen === choice;
          const classes = ["rating-tile"];
          if (isChosen) classes.push(textTiles ? "is-chosen is-chosen-text" : "is-chosen");
          return (
            <label key={choice.score} class={classes.join(" ")}>
              <input
                type="radio"
                name={group}
                value={String(choice.score)}
                checked={isChosen}
                aria-label={choiceText(p.kind, choice)}
                onChange={() => p.onChange(choice.score)}
              />
              {p.kind === "mood" && <MoodSymbol level={choice.score} class="rating-symbol" />}
              <span class="rating-label">{choice.label}</span>
            </label>
          );
        })}
      </div>
    </Card>
  );
}
