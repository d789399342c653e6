// One press at a time, and no state set by a component that has gone: the answer to an
// action may come after the screen was left.
import { useEffect, useRef, useState } from "preact/hooks";

/** A function true while the component is on screen; look at it after each await before setting state. */
export function useAlive(): () => boolean {
  const alive = useRef(true);
  const ask = useRef(() => alive.current);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return ask.current;
}

export interface BusyAction {
  /** True from `start` until `end`, as the screen shows it: what to disable. */
  readonly busy: boolean;
  /**
   * Starts an action unless one is still running. True when the caller may go on; it must
   * then call `end` once, in a `finally`, so the end lands with the action's last state.
   */
  start(): boolean;
  end(): void;
  /** True from `start`, before `busy` reaches the screen. */
  running(): boolean;
  alive(): boolean;
}

export function useBusyAction(): BusyAction {
  const [busy, setBusy] = useState(false);
  // The disabled controls show only after the next render; this stops a second press before it.
  const running = useRef(false);
  const alive = useAlive();
  return {
    busy,
    start() {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      return true;
    },
    end() {
      running.current = false;
      if (alive()) setBusy(false);
    },
    running: () => running.current,
    alive,
  };
}
