import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { useOrvelleData, type OrvelleData, OrvelleScreen } from "../account/orvelle";
import { createDraftStore, type DraftStore, sessionDraftStorage, TodayScreen } from "../checkin/today";
import { MessagesScreen, startScheduler } from "../messages";
import { ThoughtsScreen } from "../thoughts";
import type { JournalOwner } from "../store/journal";
import { BottomNav } from "./BottomNav";
import { currentTab, START_FRAGMENT, type TabId } from "./routes";
import { SideNav } from "./SideNav";
import { StartScreen } from "./start/StartScreen";
import { StorageNotice } from "./StorageNotice";
import { classes } from "./ui/classes";
import "./Shell.css";

type Place = { tab: TabId | null; changes: number };

// Keyed by tab: every visit makes the screen afresh, so it reloads its own data.
function TabScreen(p: { tab: TabId; orvelle: OrvelleData; drafts: DraftStore }): JSX.Element {
  switch (p.tab) {
    case "today":
      return <TodayScreen orvelle={p.orvelle} drafts={p.drafts} />;
    case "thoughts":
      return <ThoughtsScreen />;
    case "messages":
      return <MessagesScreen />;
    case "orvelle":
      return <OrvelleScreen orvelle={p.orvelle} />;
  }
}

/** Everything below the account header: navigation, the storage notice and the current place. */
export function Shell(p: { owner: JournalOwner }): JSX.Element {
  const orvelleData = useOrvelleData(p.owner);
  const [place, setPlace] = useState<Place>(() => ({ tab: currentTab(location.hash), changes: 0 }));
  const main = useRef<HTMLElement>(null);
  // Unsaved check-in edits outlive the Today screen and a reload of the page, for this owner only.
  const drafts = useMemo(() => createDraftStore({ owner: p.owner, storage: sessionDraftStorage() }), [p.owner]);

  // The reminder and the unlock announcements run while the shell is shown.
  useEffect(() => startScheduler(), []);

  useEffect(() => {
    const onHashChange = () => setPlace((prev) => ({ tab: currentTab(location.hash), changes: prev.changes + 1 }));
    window.addEventListener("hashchange", onHashChange);
    // A change between the first draw and now would otherwise be missed.
    if (currentTab(location.hash) !== place.tab) onHashChange();
    return () => window.removeEventListener("hashchange", onHashChange);
  }, []);

  // After the new place is drawn: start at its top, and let the keyboard start there too.
  useLayoutEffect(() => {
    const region = main.current;
    if (place.changes === 0 || !region) return;
    region.scrollTop = 0;
    region.scrollLeft = 0;
    region.focus({ preventScroll: true });
  }, [place.changes]);

  const tab = place.tab;
  return (
    <div class="shell">
      {tab ? <SideNav current={tab} /> : null}
      <main ref={main} tabIndex={-1} class={classes("shell-main", !tab && "start-viewport")}>
        {tab ? (
          <div class={classes("shell-column", tab === "today" && "shell-column--today")}>
            <a class="back-link" href={START_FRAGMENT}>
              <span aria-hidden="true">←</span>
              Ekran startowy
            </a>
            <StorageNotice />
            <TabScreen key={tab} tab={tab} orvelle={orvelleData} drafts={drafts} />
          </div>
        ) : (
          // The first screen a person sees: a journal that cannot be opened says so here too.
          <StartScreen orvelle={orvelleData} notice={<StorageNotice problemsOnly />} />
        )}
      </main>
      {tab ? <BottomNav current={tab} /> : null}
    </div>
  );
}
