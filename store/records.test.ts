import { afterEach, describe, expect, it, vi } from "vitest";
import { newRecordId, nowTimestamp } from "./records";

const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("nowTimestamp", () => {
  it("is the current moment in UTC with milliseconds", () => {
    expect(nowTimestamp()).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-04T20:15:07.000Z"));
    expect(nowTimestamp()).toBe("2025-03-04T20:15:07.000Z");
  });
});

describe("newRecordId", () => {
  it("is a fresh lower-case version 4 UUID", () => {
    const a = newRecordId();
    expect(a).toMatch(uuidV4);
    expect(newRecordId()).not.toBe(a);
  });

  describe("without randomUUID", () => {
    const withBytes = (fill: (bytes: Uint8Array) => void) =>
      vi.stubGlobal("crypto", {
        getRandomValues: <T extends ArrayBufferView | null>(array: T): T => {
          fill(array as unknown as Uint8Array);
          return array;
        },
      });

    it.each([
      [() => 0x00, "00000000-0000-4000-8000-000000000000"],
      [() => 0xff, "ffffffff-ffff-4fff-bfff-ffffffffffff"],
      [(i: number) => i, "00010203-0405-4607-8809-0a0b0c0d0e0f"],
    ])("sets the version and variant bits (%#)", (byteAt, id) => {
      withBytes((bytes) => bytes.forEach((_, i) => (bytes[i] = byteAt(i))));
      expect(newRecordId()).toBe(id);
    });

    it("draws from getRandomValues", () => {
      const real = globalThis.crypto;
      vi.stubGlobal("crypto", { getRandomValues: real.getRandomValues.bind(real) });
      const a = newRecordId();
      expect(a).toMatch(uuidV4);
      expect(newRecordId()).not.toBe(a);
    });
  });
});
