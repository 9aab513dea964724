// The program's end of the top frame's message channel. It runs in a script world of its own: the page cannot
// call into it, reach its message handler, or change what `location` reads here. It talks with the page's bridge
// through events on an element of its own that is never in the document, handed to the bridge before any page
// script runs: the page can neither see nor send them. It takes the calls the bridge hands it in "velmora-call"
// events, sends each to the host with the page's origin, and hands the host's answer back in a "velmora-reply"
// event ("!" when there was none). It also keeps one message waiting at the host for the page's events: the host
// answers it with a batch of them, which goes to the bridge in a "velmora-events" event, and the next message
// waits at once.
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.velmora;
  if (!handler) return;
  const origin = location.origin;
  const channel = document.createElement("span");

  // The host's answer to a message: it comes as the text of the reply's error, which the engine carries as plain
  // text (the host makes no script value for it); a message that resolves got no answer.
  const answerOf = (sent) => Promise.resolve(sent).then(() => undefined,
    (error) => (error && typeof error.message === "string" ? error.message : undefined));

  // The hand-over: offered now and on the bridge's request, whichever of the two scripts ran first, until the
  // bridge confirms it took the element.
  const offer = () => document.dispatchEvent(new FocusEvent("velmora-channel", { relatedTarget: channel }));
  document.addEventListener("velmora-channel-wanted", offer);
  channel.addEventListener("velmora-channel-taken", () => {
    document.removeEventListener("velmora-channel-wanted", offer);
  }, { once: true });
  offer();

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
        channel.dispatchEvent(new CustomEvent("velmora-events", { detail: batch }));
      } finally {
        waitForEvents();
      }
    });
  };
  waitForEvents();

  channel.addEventListener("velmora-call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    if (cut <= 0) return;
    event.preventDefault();
    const id = detail.slice(0, cut);
    const reply = (answer) => {
      channel.dispatchEvent(new CustomEvent("velmora-reply", { detail: id + "\n" + answer }));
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
