// The private script world's half of the page's channel, in the top frame only: takes
// "<id>\n<request>" events from the page world, posts "<address>\n<request>" to the host and
// answers "<id>\n<reply>". MAX_MESSAGE_BYTES and TOO_LARGE_REPLY are filled in by the host.
(() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.stillwren;
  if (!channel || window.top !== window) return;
  const doc = document;
  doc.addEventListener("stillwren:request", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const cut = text.indexOf("\n");
    if (cut < 1) return;
    event.preventDefault();
    const id = text.slice(0, cut);
    const answer = (reply) =>
      doc.dispatchEvent(new CustomEvent("stillwren:reply", { detail: id + "\n" + reply }));
    // UTF-16 units never outnumber UTF-8 bytes: nothing refused here would pass the host.
    if (text.length - cut - 1 > MAX_MESSAGE_BYTES) {
      answer(TOO_LARGE_REPLY);
      return;
    }
    channel.postMessage(doc.URL + "\n" + text.slice(cut + 1)).then(answer, (failure) =>
      answer(
        JSON.stringify({
          ok: false,
          error: String((failure && failure.message) || failure),
          code: "channel_unavailable",
        }),
      ),
    );
  });
})();
