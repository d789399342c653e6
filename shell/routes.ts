// The four places of the journal, addressed by the URL fragment alone.
import type { IconName } from "./ui/icons";

export type TabId = "today" | "thoughts" | "messages" | "orvelle";

export type Tab = { id: TabId; fragment: string; label: string; icon: IconName };

/** In this order in both navigation bars and on the start screen. */
export const tabs: readonly Tab[] = [
  { id: "today", fragment: "#dzis", label: "Dziś", icon: "sun" },
  { id: "thoughts", fragment: "#mysli", label: "Myśli", icon: "feather" },
  { id: "messages", fragment: "#wiadomosci", label: "Wiadomości", icon: "envelope" },
  { id: "orvelle", fragment: "#orvelle", label: "Orvelle", icon: "shield" },
];

export const START_FRAGMENT = "#start";

/** The tab whose fragment equals `hash` exactly (with its "#"), or null for the start screen. */
export function currentTab(hash: string): TabId | null {
  return tabs.find((tab) => tab.fragment === hash)?.id ?? null;
}

/** Sets the fragment; the fragment's change event does the rest. */
export function navigate(tab: TabId): void {
  const target = tabs.find((entry) => entry.id === tab);
  if (target) location.hash = target.fragment;
}
