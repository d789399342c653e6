// @vitest-environment happy-dom
// The orvelle state as a component keeps it: one object per state, listeners only with an owner.
import { act, renderHook } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useBackendForTests } from "../session";
import { LOAD_FAILED, useOrvelleData } from "./orvelleData";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("useOrvelleData", () => {
  it("without an owner stays idle, the same object on every redraw, and listens to nothing", () => {
    const listen = vi.spyOn(window, "addEventListener");
    const { result, rerender } = renderHook(() => useOrvelleData(null));
    const first = result.current;
    rerender();
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(result.current).toBe(first);
    expect(first).toMatchObject({ owner: null, access: "checking", loading: false, error: "", snapshot: null });
    expect(listen.mock.calls.map(([type]) => type)).not.toContain("focus");
  });

  it("with an owner loads at once; a failure clears loading and says so; it stops listening when it goes", async () => {
    useBackendForTests(null);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const remove = vi.spyOn(window, "removeEventListener");
    const { result, unmount } = renderHook(() => useOrvelleData("user-1"));
    await vi.waitFor(() => expect(result.current.error).toBe(LOAD_FAILED));
    expect(result.current).toMatchObject({ owner: "user-1", loading: false, access: "checking" });
    const failed = result.current;
    act(() => void window.dispatchEvent(new Event("stillwren-orvelle-credential")));
    expect(result.current.loading).toBe(true);
    expect(result.current.error).toBe("");
    await vi.waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current).not.toBe(failed);
    unmount();
    await vi.waitFor(() =>
      expect(remove.mock.calls.map(([type]) => type)).toEqual(
        expect.arrayContaining(["focus", "stillwren-orvelle-credential"]),
      ),
    );
  });

  it("a new owner gets a new state", async () => {
    useBackendForTests(null);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { result, rerender } = renderHook(({ owner }: { owner: string | null }) => useOrvelleData(owner), {
      initialProps: { owner: "user-1" as string | null },
    });
    await vi.waitFor(() => expect(result.current.error).toBe(LOAD_FAILED));
    rerender({ owner: null });
    expect(result.current).toMatchObject({ owner: null, error: "", access: "checking" });
  });
});
