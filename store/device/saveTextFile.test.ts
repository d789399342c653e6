// A text file for the user: a download in a browser, the host's save dialog in the desktop window.
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeHost, leaveHost, pageIn } from "../testing/fakeHost";
import "../testing/pageDom";
import { browserDevice } from "./browserDevice";

const { saveTextFile } = browserDevice();

afterEach(() => {
  vi.restoreAllMocks();
  leaveHost();
});

describe("in a plain browser", () => {
  function watchDownloads() {
    const blobs = new Map<string, Blob>();
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      const url = `blob:test/${blobs.size}`;
      blobs.set(url, blob as Blob);
      return url;
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    // The browser's download itself is the outside.
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    return { blobs };
  }

  it("saveTextFile uses text/plain unless told otherwise", async () => {
    const downloads = watchDownloads();
    expect(await saveTextFile("notatki.txt", "zażółć")).toBe(true);
    expect(downloads.blobs.get("blob:test/0")!.type).toBe("text/plain;charset=utf-8");
  });
});

describe("inside the desktop host", () => {
  // The host's save dialog and file service are the outside; `choose` is what the user picks.
  async function hosted(choose: string | null) {
    const host = fakeHost({ "dialog.save": () => choose, "fs.write_text_file": () => null });
    // The bridge is read when its module loads, as in the real page.
    pageIn(host);
    const { hostDevice } = await import("./hostDevice");
    return { calls: host.calls, answers: host.answers, saveTextFile: hostDevice().saveTextFile };
  }

  it("takes the filter from the text after the last dot, or the whole name without one", async () => {
    const host = await hosted("/tmp/x");
    await host.saveTextFile("kopia.zapas.json", "{}", "application/json");
    await host.saveTextFile("notatki", "tekst");
    expect(host.calls.filter((c) => c.command === "dialog.save").map((c) => c.args)).toEqual([
      { options: { defaultPath: "kopia.zapas.json", filters: [{ name: "JSON", extensions: ["json"] }] } },
      { options: { defaultPath: "notatki", filters: [{ name: "NOTATKI", extensions: ["notatki"] }] } },
    ]);
  });

  it("gives the dialog the caller's title and filter name, the filter still by the extension", async () => {
    const host = await hosted("/tmp/x");
    await host.saveTextFile("dla lekarza.csv", "a;b", "text/csv", { title: "Zapisz plik CSV", filter: "Plik CSV" });
    expect(host.calls.filter((c) => c.command === "dialog.save").map((c) => c.args)).toEqual([
      {
        options: {
          title: "Zapisz plik CSV",
          defaultPath: "dla lekarza.csv",
          filters: [{ name: "Plik CSV", extensions: ["csv"] }],
        },
      },
    ]);
  });

  it("builds the text only after the dialog was asked for, and writes it whole to the chosen place", async () => {
    const order: string[] = [];
    const host = await hosted("/tmp/dla lekarza.csv");
    // The user takes a while to choose.
    host.answers["dialog.save"] = async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      order.push("chosen");
      return "/tmp/dla lekarza.csv";
    };
    const saved = host.saveTextFile("x.csv", () => {
      order.push(`build after ${host.calls.map((c) => c.command).join(",")}`);
      return "a;b\r\n";
    });
    expect(await saved).toBe(true);
    expect(order).toEqual(["build after dialog.save", "chosen"]);
    expect(host.calls[1]).toEqual({
      command: "fs.write_text_file",
      args: { path: "/tmp/dla lekarza.csv", contents: "a;b\r\n" },
    });
  });

  it.each([
    ["a place is chosen", "/tmp/x.csv"],
    ["the dialog is cancelled", null],
  ])("a text that cannot be built writes nothing and reaches the caller, when %s", async (_, choose) => {
    const host = await hosted(choose);
    const saved = host.saveTextFile("x.csv", () => {
      throw new Error("out of memory");
    });
    await expect(saved).rejects.toThrow("out of memory");
    expect(host.calls.map((c) => c.command)).toEqual(["dialog.save"]);
  });
});
