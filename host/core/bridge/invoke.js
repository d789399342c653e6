// The page world's half, in the top frame only: marks the page as hosted and gives it
// invoke(command, args), which settles with the host's reply. A refusal rejects with a
// HostError that carries the reply's code (and file) beside its text.
(() => {
  if (window.top !== window) return;
  const doc = document;
  const waiting = new Map();
  let next = 0;
  class HostError extends Error {
    constructor(message, code, file) {
      super(message);
      this.name = "HostError";
      this.code = code;
      if (file !== undefined) this.file = file;
    }
  }
  doc.addEventListener("stillwren:reply", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const cut = text.indexOf("\n");
    const settle = waiting.get(text.slice(0, cut));
    if (!settle) return;
    waiting.delete(text.slice(0, cut));
    settle(text.slice(cut + 1));
  });
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = String(++next);
      const request = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
      waiting.set(id, (text) => {
        let reply;
        try {
          reply = JSON.parse(text);
        } catch {
          reject(new HostError("malformed reply from the host", "malformed_reply"));
          return;
        }
        if (reply.ok) resolve(reply.result);
        else
          reject(
            new HostError(
              reply.error,
              typeof reply.code === "string" ? reply.code : "internal",
              typeof reply.file === "string" ? reply.file : undefined,
            ),
          );
      });
      const detail = id + "\n" + request;
      if (doc.dispatchEvent(new CustomEvent("stillwren:request", { detail, cancelable: true }))) {
        waiting.delete(id);
        reject(new HostError("the host channel is not available", "channel_unavailable"));
      }
    });
  Object.defineProperty(window, "stillwrenHost", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
