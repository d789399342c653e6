// Testing-library on the page's document, for tests that render: import what you use from here,
// and the page's modules after it (with `await import`), as they look for `document` when they load.
import { afterEach } from "vitest";
import "./pageDom";

const library = await import("@testing-library/preact");

// Each test starts on an empty page; without Vitest's globals the library does not clean up itself.
afterEach(() => library.cleanup());

export const { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } = library;
