import { describe, expect, it } from "vitest";
import { whiteSpaceCases } from "./testing/whiteSpaceCases";
import { isBlank, trimWhiteSpace } from "./text";

describe.each(whiteSpaceCases)("$name", ({ char, blank }) => {
  it(`is ${blank ? "" : "not "}blank, alone and repeated`, () => {
    expect(isBlank(char)).toBe(blank);
    expect(isBlank(char.repeat(3))).toBe(blank);
    expect(isBlank(` ${char}\n`)).toBe(blank);
  });

  it(`is ${blank ? "" : "not "}trimmed at either end, and always kept inside`, () => {
    const text = `${char}pierwsza${char}druga${char}`;
    expect(trimWhiteSpace(text)).toBe(blank ? `pierwsza${char}druga` : text);
    expect(trimWhiteSpace(`\u00a0 ${text}\n\u0085`)).toBe(blank ? `pierwsza${char}druga` : text);
  });
});

describe("trimWhiteSpace", () => {
  it.each([
    ["", ""],
    ["bez zmian", "bez zmian"],
    ["  \u2028\u3000", ""],
    ["😀 ", "😀"],
    [" \ud83c", "\ud83c"], // a lone surrogate is no white space
  ])("%j → %j", (text, trimmed) => {
    expect(trimWhiteSpace(text)).toBe(trimmed);
  });
});
