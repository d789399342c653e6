// One idea of blank text for every button and every store: Unicode White_Space.
// String.prototype.trim is not it: it keeps U+0085 (a line break) and strips U+FEFF (no white space).
const whiteSpace = /^\p{White_Space}$/u;

// Every White_Space character is a single UTF-16 unit, so the ends can be walked unit by unit.
const isWhiteSpace = (unit: string): boolean => whiteSpace.test(unit);

/** The text without leading and trailing white space; line breaks and the no-break space count. */
export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && isWhiteSpace(text[start])) start++;
  while (end > start && isWhiteSpace(text[end - 1])) end--;
  return text.slice(start, end);
}

/** True when nothing but white space is left: such a text is never stored. */
export function isBlank(text: string): boolean {
  return trimWhiteSpace(text) === "";
}
