// The program's end of the top frame's message channel. It runs in a script world of its own: the page cannot
// call into it, reach its message handler, or change what `location` reads here. It takes the calls the page's
// bridge hands it in "velmora-call" events, sends each to the host with the page's origin, and hands the host's
// answer back in a "velmora-reply" event ("!" when there was none). It also keeps one message waiting at the
// host for the page's events: the host answers it with a batch of them, which goes to the page's bridge in a
// "velmora-events" event, and the next message waits at once.
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.velmora;
  if (!handler) return;
  const origin = location.origin;
  // The host's answer to a message: it comes as the text of the reply's error, which the engine carries as plain
  // text (the host makes no script value for it); a message that resolves got no answer.
  const answerOf = (sent) => Promise.resolve(sent).then(() => undefined,
    (error) => (error && typeof error.message === "string" ? error.message : undefined));

  const waitForEvents = () => {
    let sent;
    try {
      sent = handler.postMessage(origin + "\n#events\n");
    } catch (error) {
      return;
    }
    // Anything but a batch means the host wants no more waiting from this document.
    answerOf(sent).then((batch) => {
      if (typeof batch !== "string" || batch[0] !== "[") return;
      try {
        document.dispatchEvent(new CustomEvent("velmora-events", { detail: batch }));
      } finally {
        waitForEvents();
      }
    });
  };
  waitForEvents();
  document.addEventListener("velmora-call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut <= 0) return;
    event.preventDefault();
    const id = detail.slice(0, cut);
    const reply = (answer) => {
      document.dispatchEvent(new CustomEvent("velmora-reply", { detail: id + "\n" + answer }));
    };
    let sent;
    try {
      sent = handler.postMessage(location.origin + "\n" + detail.slice(cut + 1));
    } catch (error) {
      reply("!");
      return;
    }
    answerOf(sent).then((answer) => reply(typeof answer === "string" ? answer : "!"));
  });
})();
