// @vitest-environment happy-dom
import { act, cleanup, render, screen, waitFor } from "../store/testing/dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StorageNotice as NoticeKind } from "../store/device/device";
import type { JournalDb } from "../store/journalDb";
import { fakeDevice, fakeJournalStorage, leaveDevice, useDevice } from "../store/testing/fakeDevice";
import { type JournalProblemKind, journalProblemError } from "../store/journalProblem";

const openJournal = vi.fn<() => Promise<JournalDb>>();
vi.mock("../store/journal", () => ({ openJournal: () => openJournal() }));

// Where the journal lives, and what its storage says; a browser tab unless a test says otherwise.
function keptIn(home: "file" | "browser", notice?: NoticeKind) {
  const storage = fakeJournalStorage(home, { notice });
  useDevice(fakeDevice({ journalStorage: storage }));
  return storage;
}

const { StorageNotice } = await import("./StorageNotice");

const OTHER_TAB =
  "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.";
const UNSUPPORTED =
  "Ta przeglądarka nie pozwala zapisywać danych na stałe (np. tryb prywatny). Możesz się rozejrzeć, ale wpisy znikną po zamknięciu.";

const LEFT_BEHIND =
  "Druga karta została zamknięta i od teraz zmiany z tej karty są zachowywane. Części zmian zrobionych tu wcześniej nie udało się przenieść, bo dziennik miał już w tym miejscu inne dane (np. wpis z tego samego dnia).";

function handle(persistent: boolean, notice?: NoticeKind): JournalDb {
  keptIn("browser", notice);
  return { persistent, select: async () => [], execute: async () => 0 };
}

beforeEach(() => keptIn("browser"));

afterEach(() => {
  openJournal.mockReset();
  leaveDevice();
  vi.restoreAllMocks();
});

describe("StorageNotice", () => {
  it("shows nothing for a persistent journal", async () => {
    let opened!: () => void;
    const done = new Promise<void>((resolve) => (opened = resolve));
    openJournal.mockImplementation(async () => {
      opened();
      return handle(true);
    });
    const { container } = render(<StorageNotice />);
    await done;
    await Promise.resolve();
    expect(container.textContent).toBe("");
    expect(openJournal).toHaveBeenCalledTimes(1);
  });

  it("names the other tab when the journal is held elsewhere", async () => {
    openJournal.mockResolvedValue(handle(false, "other-tab"));
    render(<StorageNotice />);
    expect((await screen.findByRole("status")).textContent).toBe(OTHER_TAB);
  });

  it("says the storage is unsupported when the handle says so, gives no reason, or cannot be opened", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    for (const outcome of [
      () => Promise.resolve(handle(false, "unsupported")),
      () => Promise.resolve(handle(false)),
      () => Promise.reject(new Error("Nie udało się uruchomić bazy dziennika.")),
    ]) {
      openJournal.mockImplementation(outcome);
      render(<StorageNotice />);
      expect((await screen.findByRole("status")).textContent).toBe(UNSUPPORTED);
      cleanup();
    }
  });

  it("goes away when the tab takes over the stored journal, and says so when some changes stayed behind", async () => {
    for (const leftBehind of [0, 2]) {
      const state = { persistent: false };
      const storage = keptIn("browser", "other-tab");
      const db: JournalDb = {
        get persistent() {
          return state.persistent;
        },
        select: async () => [],
        execute: async () => 0,
      };
      openJournal.mockResolvedValue(db);
      const { container, unmount } = render(<StorageNotice />);
      expect((await screen.findByRole("status")).textContent).toBe(OTHER_TAB);

      state.persistent = true;
      act(() => storage.change({ leftBehind }));
      expect(container.textContent).toBe(leftBehind ? LEFT_BEHIND : "");
      unmount();
      await waitFor(() => expect(storage.listening()).toBe(0));
    }
  });

  it("decides once while it stays shown", async () => {
    openJournal.mockResolvedValue(handle(false, "other-tab"));
    const { rerender } = render(<StorageNotice />);
    await screen.findByRole("status");
    rerender(<StorageNotice />);
    rerender(<StorageNotice />);
    expect(openJournal).toHaveBeenCalledTimes(1);
  });

  it("has its regions in place, empty, before it knows anything", () => {
    openJournal.mockReturnValue(new Promise(() => {}));
    render(<StorageNotice />);
    expect(screen.getByRole("status").textContent).toBe("");
    expect(screen.getByRole("alert").textContent).toBe("");
  });
});

describe("StorageNotice when the journal cannot be opened", () => {
  const file = "~/.config/com.stillwren.client/stillwren.db";
  const cases: [JournalProblemKind, string][] = [
    [
      "unwritable",
      `Nie można zapisywać w pliku dziennika ${file}. Sprawdź, czy plik i jego folder nie są tylko do odczytu. Dopóki to się nie zmieni, nic nowego nie zostanie zachowane.`,
    ],
    [
      "damaged",
      `Plik dziennika ${file} jest uszkodzony. stillwren go nie otworzy ani nie zmieni — zrób jego kopię, zanim spróbujesz go naprawić.`,
    ],
    [
      "foreign",
      `Plik ${file} nie jest dziennikiem stillwren albo jest niepełny. stillwren go nie otworzy ani nie zmieni.`,
    ],
    [
      "newer",
      `Plik dziennika ${file} pochodzi z nowszej wersji stillwren. Ta wersja go nie otworzy ani nie zmieni — zainstaluj nowszą.`,
    ],
    [
      "migration",
      `Nie udało się przygotować pliku dziennika ${file} dla tej wersji stillwren. Nieudana zmiana została cofnięta; spróbuj ponownie po ponownym uruchomieniu.`,
    ],
    ["unreadable", `Nie udało się otworzyć pliku dziennika ${file}. stillwren go nie zmienia.`],
  ];

  it("says in the desktop window what happened and names the file, never private mode", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    keptIn("file");
    for (const [kind, text] of cases) {
      openJournal.mockRejectedValue(journalProblemError(kind, file, "some detail"));
      render(<StorageNotice />);
      const alert = screen.getByRole("alert");
      await waitFor(() => expect(alert.textContent).toBe(text));
      expect(alert.querySelector(".storage-notice__file")!.textContent).toBe(file);
      expect(screen.getByRole("status").textContent).toBe("");
      cleanup();
    }
  });

  it("names no private mode for a desktop failure it cannot read either", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    keptIn("file");
    openJournal.mockRejectedValue(new Error("Brak połączenia z programem stillwren."));
    render(<StorageNotice />);
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "Nie udało się otworzyć pliku dziennika. stillwren go nie zmienia.",
      ),
    );
  });

  it("speaks of the journal in this browser when the browser's file cannot be used", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    openJournal.mockRejectedValue(journalProblemError("newer", "/stillwren.db", "version 9"));
    render(<StorageNotice />);
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe(
        "Plik dziennika w tej przeglądarce pochodzi z nowszej wersji stillwren. Ta wersja go nie otworzy ani nie zmieni — zainstaluj nowszą.",
      ),
    );
  });
});
