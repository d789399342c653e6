import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { fixJournalOwner } from "../store/journal";
import { Shell } from "./Shell";

/** The page's root: the local journal, straight into the shell. */
export function App(): JSX.Element {
  useState(() => fixJournalOwner(null));
  return <Shell owner={null} />;
}
