import { describe, expect, it } from "vitest";
import { landscapeView, wakeUpDelay, wakeUpTarget } from "./startData";

const local = (text: string) => new Date(text);

describe("wake-up", () => {
  it("aims at the next local midnight when no message is waiting", () => {
    expect(new Date(wakeUpTarget("2025-03-05", local("2025-03-05T23:59:50"), null)).toISOString()).toBe(
      "2025-03-05T23:00:00.000Z",
    );
  });

  it("aims at a local midnight across a clock change", () => {
    expect(new Date(wakeUpTarget("2025-03-30", local("2025-03-30T12:00:00"), null)).toISOString()).toBe(
      "2025-03-30T22:00:00.000Z",
    );
    expect(new Date(wakeUpTarget("2025-10-26", local("2025-10-26T12:00:00"), null)).toISOString()).toBe(
      "2025-10-26T23:00:00.000Z",
    );
  });

  it("aims at an unlock that comes before midnight", () => {
    const clock = local("2025-03-05T12:00:00");
    expect(wakeUpTarget("2025-03-05", clock, "2025-03-05T11:01:00.000Z")).toBe(Date.parse("2025-03-05T11:01:00.000Z"));
    expect(wakeUpTarget("2025-03-05", clock, "2025-03-06T11:01:00.000Z")).toBe(local("2025-03-06T00:00:00").getTime());
  });

  it("ignores an unlock that is not later than the clock", () => {
    const clock = local("2025-03-05T12:00:00");
    const midnight = local("2025-03-06T00:00:00").getTime();
    expect(wakeUpTarget("2025-03-05", clock, clock.toISOString())).toBe(midnight);
    expect(wakeUpTarget("2025-03-05", clock, "2025-03-05T10:00:00.000Z")).toBe(midnight);
    expect(wakeUpTarget("2025-03-05", clock, "not a time")).toBe(midnight);
  });

  it("fires 25 ms after the target, and at once plus 25 ms when the target has passed", () => {
    expect(wakeUpDelay(10_000, 4_000)).toBe(6_025);
    expect(wakeUpDelay(10_000, 12_000)).toBe(25);
  });
});

describe("landscape view", () => {
  it.each([
    ["2025-03-05T21:59:59", "resting"],
    ["2025-03-05T22:00:00", "sleeping"],
    ["2025-03-05T00:00:00", "sleeping"],
    ["2025-03-05T04:59:59", "sleeping"],
    ["2025-03-05T05:00:00", "yawning"],
    ["2025-03-05T10:59:59", "yawning"],
    ["2025-03-05T11:00:00", "resting"],
  ])("%s is %s", (moment, view) => {
    expect(landscapeView(local(moment))).toBe(view);
  });
});
