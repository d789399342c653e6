// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { currentTab, navigate, tabs } from "./routes";

describe("currentTab", () => {
  it.each([
    ["#dzis", "today"],
    ["#mysli", "thoughts"],
    ["#wiadomosci", "messages"],
    ["#orvelle", "orvelle"],
  ] as const)("%s is the tab %s", (hash, tab) => {
    expect(currentTab(hash)).toBe(tab);
  });

  it.each(["", "#", "#start", "#DZIS", "#Dzis", "#dzis/", "#dzis ", "dzis", "#nieznane", "#orvelle?x", "#myśli"])(
    "%j is the start screen",
    (hash) => {
      expect(currentTab(hash)).toBeNull();
    },
  );
});

describe("tabs", () => {
  it("lists the four areas in navigation order with their fragments, labels and icons", () => {
    expect(tabs.map((tab) => [tab.id, tab.fragment, tab.label, tab.icon])).toEqual([
      ["today", "#dzis", "Dziś", "sun"],
      ["thoughts", "#mysli", "Myśli", "feather"],
      ["messages", "#wiadomosci", "Wiadomości", "envelope"],
      ["orvelle", "#orvelle", "Orvelle", "shield"],
    ]);
  });
});

describe("navigate", () => {
  afterEach(() => {
    location.hash = "";
  });

  it("sets the tab's fragment, which currentTab reads back", () => {
    for (const tab of tabs) {
      navigate(tab.id);
      expect(location.hash).toBe(tab.fragment);
      expect(currentTab(location.hash)).toBe(tab.id);
    }
  });
});
