// The program's end of the top frame's message channel. It runs in a script world of its own: the page cannot
// call into it, reach its message handler, or change what `location` reads here. It takes the calls the page's
// bridge hands it in "velmora-call" events, sends each to the host with the page's origin, and hands the host's
// answer back in a "velmora-reply" event ("!" when there was none).
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.velmora;
  if (!handler) return;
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
    Promise.resolve(sent).then((answer) => reply(typeof answer === "string" ? answer : "!"), () => reply("!"));
  });
})();
