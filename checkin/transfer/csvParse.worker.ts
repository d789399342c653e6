// Reads a chosen CSV file off the page's main thread: years of entries take long enough to
// split and check that the page would stop answering meanwhile.
import { CsvProblem, type ImportedEntry, readEntriesBytes } from "./csvParse";

/** The worker's one answer: the entries, or why the file was refused (`line` and `detail` of a `CsvProblem`). */
export type ParseReply =
  | { ok: true; entries: ImportedEntry[] }
  | { ok: false; problem: { line: number | null; detail: string } | null; error: string };

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.addEventListener("message", (event: MessageEvent<Blob>) => {
  void answer(event.data).then((reply) => scope.postMessage(reply));
});

async function answer(file: Blob): Promise<ParseReply> {
  try {
    return { ok: true, entries: readEntriesBytes(await file.arrayBuffer()) };
  } catch (error) {
    if (error instanceof CsvProblem)
      return { ok: false, problem: { line: error.line, detail: error.detail }, error: error.message };
    return { ok: false, problem: null, error: error instanceof Error ? error.message : String(error) };
  }
}
