import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { importProblems, importSpecifiers, type PageFile, readPageFiles } from "./pageImports";

const root = fileURLToPath(new URL("..", import.meta.url));

describe("the page's own imports", () => {
  const files = readPageFiles(root);

  it("are read from every page folder, units and their index files included", () => {
    const paths = files.map((f) => f.path);
    expect(paths).toEqual(
      expect.arrayContaining([
        "store/journal.ts",
        "shell/ui/Button.tsx",
        "shell/hooks/useToday.ts",
        "checkin/today/index.ts",
        "messages/reminder/index.ts",
        "account/orvelle/index.ts",
        "thoughts/index.ts",
        "shell/main.tsx",
      ]),
    );
  });

  it("follow the layers, reach other units only through their index, and form no cycle", () => {
    expect(importProblems(files)).toEqual([]);
  });
});

describe("importSpecifiers", () => {
  it("finds every way a file names a module", () => {
    const text = [
      'import { a } from "./a";',
      'import type { B } from "../b";',
      'export { c } from "./c";',
      'export * from "./d";',
      'import "./e.css";',
      'const f = await import("./f");',
      'vi.mock("./g", () => ({}));',
      'const h = new Worker(new URL("./h.worker.ts", import.meta.url));',
    ].join("\n");
    expect(importSpecifiers(text)).toEqual(["./a", "../b", "./c", "./d", "./e.css", "./f", "./g", "./h.worker.ts"]);
  });
});

describe("importProblems", () => {
  const file = (path: string, ...imports: string[]): PageFile => ({
    path,
    text: imports.map((s) => `import { x } from "${s}";`).join("\n"),
  });
  // A small page: two features with units, the shared UI and the store.
  const page = [
    file("store/journal.ts"),
    file("shell/ui/Button.tsx", "../../store/journal"),
    file("checkin/entries/index.ts", "./entries"),
    file("checkin/entries/entries.ts", "../../store/journal"),
    file("checkin/entries/testing/entryInput.ts", "../entries"),
    file("checkin/today/index.ts", "./TodayScreen"),
    file("checkin/today/TodayScreen.tsx", "../entries", "../../shell/ui/Button"),
    file("messages/index.ts", "./messages"),
    file("messages/messages.ts", "../store/journal"),
    file("messages/reminder/index.ts", "./reminder"),
    file("messages/reminder/reminder.ts", "../../checkin/entries"),
    file("shell/Shell.tsx", "../checkin/today", "../messages", "./ui/Button"),
  ];
  const withFiles = (...changed: PageFile[]) => [
    ...page.filter((f) => !changed.some((c) => c.path === f.path)),
    ...changed,
  ];

  it("finds nothing wrong in a page that keeps the rules", () => {
    expect(importProblems(page)).toEqual([]);
  });

  it.each<[string, PageFile[], string[]]>([
    [
      "the store importing a feature",
      [file("store/journal.ts", "../checkin/entries")],
      ['store/journal.ts imports "../checkin/entries": the store must not import a feature (checkin/entries/index.ts)'],
    ],
    [
      "the shared UI importing the app shell",
      [file("shell/ui/Button.tsx", "../Shell")],
      [
        'shell/ui/Button.tsx imports "../Shell": the shared UI and hooks must not import the app shell (shell/Shell.tsx)',
      ],
    ],
    [
      "a feature importing the app shell",
      [file("checkin/today/TodayScreen.tsx", "../entries", "../../shell/Shell")],
      [
        'checkin/today/TodayScreen.tsx imports "../../shell/Shell": a feature must not import the app shell (shell/Shell.tsx)',
      ],
    ],
    [
      "a unit importing another unit's file",
      [file("checkin/today/TodayScreen.tsx", "../entries/entries")],
      [
        'checkin/today/TodayScreen.tsx imports "../entries/entries": checkin/entries/entries.ts is inside checkin/entries; use checkin/entries/index.ts',
      ],
    ],
    [
      "the app shell importing a unit's file",
      [file("shell/Shell.tsx", "../checkin/today/TodayScreen")],
      [
        'shell/Shell.tsx imports "../checkin/today/TodayScreen": checkin/today/TodayScreen.tsx is inside checkin/today; use checkin/today/index.ts',
      ],
    ],
    [
      "a unit's code using another unit's test helpers",
      [file("checkin/today/TodayScreen.tsx", "../entries/testing/entryInput")],
      [
        'checkin/today/TodayScreen.tsx imports "../entries/testing/entryInput": checkin/entries/testing/entryInput.ts is inside checkin/entries; use checkin/entries/index.ts',
      ],
    ],
    [
      "a unit inside another one reached past its index",
      [file("messages/messages.ts", "./reminder/reminder")],
      [
        'messages/messages.ts imports "./reminder/reminder": messages/reminder/reminder.ts is inside messages/reminder; use messages/reminder/index.ts',
      ],
    ],
    [
      "two units importing each other",
      [file("checkin/entries/entries.ts", "../../messages/reminder")],
      [
        'cycle between units checkin/entries → messages/reminder → checkin/entries: checkin/entries/entries.ts imports "../../messages/reminder"; messages/reminder/reminder.ts imports "../../checkin/entries"',
      ],
    ],
    [
      "three units in a ring",
      [file("checkin/entries/entries.ts", "../../messages"), file("messages/messages.ts", "./reminder")],
      [
        'cycle between units checkin/entries → messages → messages/reminder → checkin/entries: checkin/entries/entries.ts imports "../../messages"; messages/messages.ts imports "./reminder"; messages/reminder/reminder.ts imports "../../checkin/entries"',
      ],
    ],
    [
      "a feature file in no unit",
      [file("checkin/stray.ts")],
      ["checkin/stray.ts lies in no feature unit (a folder with an index.ts)"],
    ],
  ])("names %s", (_case, changed, problems) => {
    expect(importProblems(withFiles(...changed))).toEqual(problems);
  });

  it("counts an import past the index towards a cycle as well", () => {
    const past = file("checkin/entries/entries.ts", "../../messages/reminder/reminder");
    expect(importProblems(withFiles(past))).toEqual([
      'checkin/entries/entries.ts imports "../../messages/reminder/reminder": messages/reminder/reminder.ts is inside messages/reminder; use messages/reminder/index.ts',
      'cycle between units checkin/entries → messages/reminder → checkin/entries: checkin/entries/entries.ts imports "../../messages/reminder/reminder"; messages/reminder/reminder.ts imports "../../checkin/entries"',
    ]);
  });

  it("lets tests use another unit's testing folder", () => {
    const test = file("checkin/today/TodayScreen.test.tsx", "../entries/testing/entryInput", "./TodayScreen");
    expect(importProblems(withFiles(test))).toEqual([]);
  });

  it("finds a cycle made by a dynamic import", () => {
    const dynamic = { path: "checkin/entries/entries.ts", text: 'const m = await import("../../messages/reminder");' };
    expect(importProblems(withFiles(dynamic))).toEqual([
      'cycle between units checkin/entries → messages/reminder → checkin/entries: checkin/entries/entries.ts imports "../../messages/reminder"; messages/reminder/reminder.ts imports "../../checkin/entries"',
    ]);
  });
});
