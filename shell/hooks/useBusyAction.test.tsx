// @vitest-environment happy-dom
import { act, fireEvent, render, screen, waitFor } from "../../store/testing/dom";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBusyAction } from "./useBusyAction";

afterEach(() => vi.restoreAllMocks());

// An action whose answer the test gives; each press starts one unless the guard says no.
function pressable() {
  const answers: ((said: string) => void)[] = [];
  const started = vi.fn();
  // Each answer that set the component's state.
  const shown = vi.fn();
  const seen = { alive: () => true };
  function Presser() {
    const { busy, start, end, alive } = useBusyAction();
    seen.alive = alive;
    const [said, setSaid] = useState("");
    async function press() {
      if (!start()) return;
      started();
      try {
        const answer = await new Promise<string>((resolve) => answers.push(resolve));
        if (!alive()) return;
        shown(answer);
        setSaid(answer);
      } finally {
        end();
      }
    }
    return (
      <>
        <button type="button" disabled={busy} onClick={() => void press()}>
          Zapisz
        </button>
        <p role="status">{said}</p>
      </>
    );
  }
  return { Presser, answers, started, shown, seen };
}

const button = () => screen.getByRole("button", { name: "Zapisz" }) as HTMLButtonElement;

describe("useBusyAction", () => {
  it("is busy from the press until the answer, and says the answer", async () => {
    const { Presser, answers } = pressable();
    render(<Presser />);
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    await act(async () => {});
    expect(button().disabled).toBe(true);
    await act(async () => answers[0]("Zapisano."));
    expect(button().disabled).toBe(false);
    expect(screen.getByRole("status").textContent).toBe("Zapisano.");
  });

  it("a second press while busy starts nothing, also before the disabled button is drawn", async () => {
    const { Presser, answers, started } = pressable();
    render(<Presser />);
    // Both presses land before the next render.
    fireEvent.click(button());
    fireEvent.click(button());
    await act(async () => {});
    expect(started).toHaveBeenCalledTimes(1);
    await act(async () => answers[0]("Zapisano."));
    fireEvent.click(button());
    await act(async () => {});
    expect(started).toHaveBeenCalledTimes(2);
  });

  it("a late answer after the component has gone sets no state", async () => {
    const { Presser, answers, shown, seen } = pressable();
    const { unmount } = render(<Presser />);
    fireEvent.click(button());
    await act(async () => {});
    unmount();
    // Preact lets go of a component's effects a frame after it goes.
    await waitFor(() => expect(seen.alive()).toBe(false));
    await act(async () => answers[0]("Zapisano."));
    expect(shown).not.toHaveBeenCalled();
  });

  it("starts again once the running action has ended, whatever the screen shows meanwhile", () => {
    let hook!: ReturnType<typeof useBusyAction>;
    function Holder() {
      hook = useBusyAction();
      return <p>{hook.busy ? "zajęte" : "wolne"}</p>;
    }
    const { container } = render(<Holder />);
    act(() => {
      expect(hook.start()).toBe(true);
      expect(hook.running()).toBe(true);
      expect(hook.start()).toBe(false);
    });
    expect(container.textContent).toBe("zajęte");
    act(() => hook.end());
    expect(container.textContent).toBe("wolne");
    expect(hook.running()).toBe(false);
    act(() => expect(hook.start()).toBe(true));
  });
});
