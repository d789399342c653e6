/**
 * Characters that a blank check must take as white space (Unicode White_Space) and look-alikes that
 * it must not. String.prototype.trim gets U+0085 and U+FEFF wrong, so both are here.
 */
export const whiteSpaceCases: readonly { name: string; char: string; blank: boolean }[] = [
  { name: "space", char: " ", blank: true },
  { name: "tab", char: "\t", blank: true },
  { name: "line feed", char: "\n", blank: true },
  { name: "line tabulation", char: "\u000b", blank: true },
  { name: "form feed", char: "\f", blank: true },
  { name: "carriage return", char: "\r", blank: true },
  { name: "U+0085 next line", char: "\u0085", blank: true },
  { name: "U+00A0 no-break space", char: "\u00a0", blank: true },
  { name: "U+1680 ogham space mark", char: "\u1680", blank: true },
  { name: "U+2003 em space", char: "\u2003", blank: true },
  { name: "U+200A hair space", char: "\u200a", blank: true },
  { name: "U+2028 line separator", char: "\u2028", blank: true },
  { name: "U+2029 paragraph separator", char: "\u2029", blank: true },
  { name: "U+202F narrow no-break space", char: "\u202f", blank: true },
  { name: "U+205F medium mathematical space", char: "\u205f", blank: true },
  { name: "U+3000 ideographic space", char: "\u3000", blank: true },
  { name: "U+FEFF byte order mark", char: "\ufeff", blank: false },
  { name: "U+200B zero width space", char: "\u200b", blank: false },
  { name: "U+180E Mongolian vowel separator", char: "\u180e", blank: false },
  { name: "U+001C file separator", char: "\u001c", blank: false },
  { name: "a letter", char: "x", blank: false },
];
