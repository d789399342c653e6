// Contrast of the states a person must tell apart, computed from the style sheets themselves
// in both schemes: a chosen or pressed control against its unchosen neighbour and the page,
// focus rings against what they sit on, and text against its background.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

type Block = { prelude: string; body: string; children: Block[] };

/** Rules and at-rules as a tree; declarations are kept as the raw text of each body. */
function parseCss(text: string): Block[] {
  const source = text.replace(/\/\*[\s\S]*?\*\//g, "");
  let at = 0;
  function blocks(): Block[] {
    const found: Block[] = [];
    let start = at;
    while (at < source.length) {
      const ch = source[at];
      if (ch === "{") {
        const prelude = source.slice(start, at).trim();
        at++;
        const bodyStart = at;
        const children = blocks();
        const body = children.length === 0 ? source.slice(bodyStart, at) : "";
        at++;
        found.push({ prelude, body, children });
        start = at;
      } else if (ch === "}") {
        return found;
      } else {
        if (ch === ";") start = at + 1;
        at++;
      }
    }
    return found;
  }
  return blocks();
}

function declarations(body: string): Map<string, string> {
  const map = new Map<string, string>();
  for (const part of body.split(";")) {
    const colon = part.indexOf(":");
    if (colon > 0) map.set(part.slice(0, colon).trim(), part.slice(colon + 1).trim());
  }
  return map;
}

const read = (path: string) => parseCss(readFileSync(new URL(path, import.meta.url), "utf8"));
const theme = read("./theme.css");
const sheets = [
  read("./theme.css"),
  read("./ui/ui.css"),
  read("../checkin/today/today.css"),
  read("../messages/reminder/ReminderCard.css"),
];

type Scheme = "light" | "dark";

function tokens(scheme: Scheme): Map<string, string> {
  const light = theme.find((b) => b.prelude === ":root");
  const dark = theme
    .find((b) => b.prelude === "@media (prefers-color-scheme: dark)")
    ?.children.find((b) => b.prelude === ":root");
  if (!light || !dark) throw new Error("the theme has no light or no dark token block");
  const map = declarations(light.body);
  if (scheme === "dark") for (const [name, value] of declarations(dark.body)) map.set(name, value);
  return map;
}

/** The value of `property` in the top-level rule whose selector list holds `selector` exactly. */
function ruleValue(selector: string, property: string): string {
  for (const sheet of sheets) {
    for (const block of sheet) {
      const selectors = block.prelude.split(",").map((s) => s.trim());
      if (!selectors.includes(selector)) continue;
      const value = declarations(block.body).get(property);
      if (value !== undefined) return value;
    }
  }
  throw new Error(`no ${property} for ${selector}`);
}

/** The colour in a value (a token, possibly inside a shorthand, or a hex colour), resolved for `scheme`. */
function colour(value: string, scheme: Scheme): string {
  const map = tokens(scheme);
  let current = value;
  for (let depth = 0; depth < 5; depth++) {
    const hex = /^#[0-9a-f]{6}$/i.exec(current.trim());
    if (hex) return hex[0].toLowerCase();
    const token = /var\((--[\w-]+)\)/.exec(current) ?? /(#[0-9a-f]{6})\b/i.exec(current);
    if (!token) break;
    current = token[1].startsWith("#") ? token[1] : (map.get(token[1]) ?? "");
  }
  throw new Error(`no plain colour in "${value}" (${scheme})`);
}

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// A side is a token of the theme, or a rule's property.
type Side = `--${string}` | [selector: string, property: string];
const value = (side: Side) => (typeof side === "string" ? `var(${side})` : ruleValue(side[0], side[1]));

const chosenMood: Side = [".rating-tile.is-chosen", "background"];
const chosenText: Side = [".rating-tile.is-chosen-text", "background"];
const tile: Side = [".rating-tile", "background"];
const pressed: Side = ['.tag-pill[aria-pressed="true"]', "background"];
const pill: Side = [".tag-pill", "background"];
const pageFocus: Side = [":focus-visible", "outline"];

const pairs: [what: string, Side, Side, minimum: number][] = [
  ["chosen mood tile / unchosen tile", chosenMood, tile, 3],
  ["chosen mood tile / page", chosenMood, "--bg", 3],
  ["chosen text tile / unchosen tile", chosenText, tile, 3],
  ["chosen text tile / page", chosenText, "--bg", 3],
  ["pressed pill / unpressed pill", pressed, pill, 3],
  ["pressed own tag / unpressed pill", [".tag-own.is-pressed", "background"], pill, 3],
  ["pressed pill / page", pressed, "--bg", 3],
  ["tile focus ring / page", [".rating-tile:has(input:focus-visible)", "outline"], "--bg", 3],
  ["focus ring / page", pageFocus, "--bg", 3],
  ["focus ring / card", pageFocus, "--surface", 3],
  ["focus ring / text field", pageFocus, "--surface-2", 3],
  ["switch on / page", [".switch--on", "background"], "--bg", 3],
  ["switch off / page", [".switch", "background"], "--bg", 3],
  ["chosen mood tile text", [".rating-tile.is-chosen", "color"], chosenMood, 4.5],
  ["chosen text tile text", [".rating-tile.is-chosen-text", "color"], chosenText, 4.5],
  ["pressed pill text", ['.tag-pill[aria-pressed="true"]', "color"], pressed, 4.5],
  ["unchosen tile text", [".rating-tile", "color"], tile, 4.5],
  ["pill text", [".tag-pill", "color"], pill, 4.5],
  ["body text", "--ink", "--bg", 4.5],
  ["text on cards", "--ink", "--surface", 4.5],
  ["text in fields", "--ink", "--surface-2", 4.5],
  ["muted text", "--ink-muted", "--bg", 4.5],
  ["muted text on cards", "--ink-muted", "--surface", 4.5],
  ["muted text on tiles", "--ink-muted", "--surface-2", 4.5],
  ["placeholder in fields", "--ink-faint", "--surface-2", 4.5],
  ["primary button", "--accent-ink", "--accent", 4.5],
  ["reminder error on its card", [".reminder-card__error", "color"], "--surface", 4.5],
  ["error text on the page", "--error", "--bg", 4.5],
];

describe.each(["light", "dark"] as const)("the %s scheme", (scheme) => {
  it.each(pairs)("%s", (_what, a, b, minimum) => {
    const ratio = contrast(colour(value(a), scheme), colour(value(b), scheme));
    expect(ratio).toBeGreaterThanOrEqual(minimum);
  });
});

describe("the contrast check itself", () => {
  it("computes the known ratios", () => {
    expect(contrast("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrast("#355840", "#2a4937")).toBeCloseTo(1.24, 2);
  });

  it("reads both schemes, so a dark value differs from the light one", () => {
    expect(colour("var(--bg)", "light")).toBe("#f3ead9");
    expect(colour("var(--bg)", "dark")).toBe("#142b20");
    expect(colour(ruleValue(".rating-tile.is-chosen-text", "box-shadow"), "dark")).toMatch(/^#/);
  });
});
