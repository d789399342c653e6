import { afterEach, describe, expect, it, vi } from "vitest";
import { copyText } from "./clipboard";

afterEach(() => vi.unstubAllGlobals());

describe("copyText", () => {
  it("is true when the clipboard took the text", async () => {
    const written: string[] = [];
    vi.stubGlobal("navigator", { clipboard: { writeText: async (text: string) => void written.push(text) } });
    expect(await copyText("Przepraszam.\nDo jutra.")).toBe(true);
    expect(written).toEqual(["Przepraszam.\nDo jutra."]);
  });

  it("is false when the clipboard refuses", async () => {
    vi.stubGlobal("navigator", {
      clipboard: {
        writeText: async () => {
          throw new DOMException("Write permission denied.", "NotAllowedError");
        },
      },
    });
    expect(await copyText("tekst")).toBe(false);
  });

  it("is false without a clipboard", async () => {
    vi.stubGlobal("navigator", {});
    expect(await copyText("tekst")).toBe(false);
  });
});
