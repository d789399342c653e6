import assert from "node:assert/strict";

/** Runs a query on the journal through the page's own database worker, beside the screen's requests. */
export async function queryJournal(page, sql, params = []) {
  const worker = page.workers().find((w) => /sqlite\.worker/.test(w.url()));
  assert.ok(worker, "the journal's worker is running");
  return worker.evaluate(
    ([sql, params]) =>
      new Promise((resolve, reject) => {
        const id = -1 - Math.floor(Math.random() * 1e9);
        const post = self.postMessage;
        self.postMessage = function (reply) {
          if (reply?.id !== id) return post.apply(self, arguments);
          self.postMessage = post;
          if (reply.ok) resolve(reply.result);
          else reject(new Error(reply.error));
        };
        self.dispatchEvent(new MessageEvent("message", { data: { id, kind: "select", sql, params } }));
      }),
    [sql, params],
  );
}
