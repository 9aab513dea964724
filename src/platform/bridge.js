// The page side of the command bridge, injected into every frame before the page's own scripts.
// JSON calls from the top frame go through the program's message channel: a script of ours in a script world of
// its own, which the page cannot reach, takes each call, sends it to the host with the page's origin as it reads
// it in that world, and hands the host's answer back. The two scripts talk through events on an element that
// world hands over before any page script runs and that is never in the document: the page can neither see a
// call or an answer nor pose as either. Everything else (frames, raw bodies, large bodies, a document the
// channel does not serve, a page that asks for requests only) goes to the host as POST requests on the
// velmora-ipc scheme, where the host checks the engine's Origin header. Either way the host checks the window and
// the origin before anything runs.
(() => {
  if (window.velmora) return;
  const endpoint = "velmora-ipc://localhost/";
  // Above this size a body goes faster as a request.
  const channelLimit = 65536;
  // Taken before the page's own scripts run, so that a page replacing them cannot break its own calls.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const CallEvent = CustomEvent;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  const pending = new Map();
  let lastCall = 0;

  // The channel's element, once the program's script world has handed it over (top frame only). The hand-over
  // happens while our two scripts are the only ones in the document, whichever runs first: this side asks, that
  // side offers the element as the related target of an event, and this side takes the first offer and confirms
  // it on the element, after which nothing is offered again.
  let channel = null;
  if (window === window.top) {
    const take = (event) => {
      if (channel || !event.relatedTarget) return;
      channel = event.relatedTarget;
      document.removeEventListener("velmora-channel", take);
      addListener.call(channel, "velmora-reply", settleReply);
      addListener.call(channel, "velmora-events", deliverBatch);
      dispatch.call(channel, new CallEvent("velmora-channel-taken"));
    };
    addListener.call(document, "velmora-channel", take);
    dispatch.call(document, new CallEvent("velmora-channel-wanted"));
  }

  function settleReply(event) {
    const detail = detailOf.call(event);
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    const settle = pending.get(detail.slice(0, cut));
    if (cut < 0 || !settle) return;
    pending.delete(detail.slice(0, cut));
    settle(detail.slice(cut + 1));
  }

  // A page may keep all its calls on requests: <html data-velmora-calls="requests">.
  function requestsOnly() {
    const root = document.documentElement;
    return !!root && root.getAttribute("data-velmora-calls") === "requests";
  }

  // The answer through the channel, or undefined when nothing took the call.
  function sendThroughChannel(command, body) {
    if (!channel || body.length > channelLimit || requestsOnly()) return undefined;
    const id = String(++lastCall);
    let settle;
    const answer = new Promise((resolve) => { settle = resolve; });
    pending.set(id, settle);
    const detail = id + "\n/" + encodeURIComponent(command) + "\n" + body;
    const taken = !dispatch.call(channel, new CallEvent("velmora-call", { detail, cancelable: true }));
    if (taken) return answer;
    pending.delete(id);
    return undefined;
  }

  // "1" and the value's JSON, "0" and the error's JSON, or "!" when the host gave no answer.
  function settleAnswer(command, answer) {
    if (answer[0] !== "1" && answer[0] !== "0") throw "the host refused the call to " + command;
    const text = answer.slice(1);
    const value = text ? JSON.parse(text) : null;
    if (answer[0] === "0") throw value;
    return value;
  }

  async function invoke(command, args, options) {
    const init = { method: "POST", headers: {}, cache: "no-store" };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      init.body = args;
      init.headers["Content-Type"] = "application/octet-stream";
      Object.assign(init.headers, (options && options.headers) || {});
    } else {
      init.body = JSON.stringify(args === undefined ? {} : args);
      init.headers["Content-Type"] = "application/json";
      const answer = sendThroughChannel(String(command), init.body);
      if (answer) return settleAnswer(command, await answer);
    }
    let response;
    try {
      response = await fetch(endpoint + encodeURIComponent(command), init);
    } catch (error) {
      throw "the host refused the call to " + command;
    }
    const text = await response.text();
    const value = text ? JSON.parse(text) : null;
    if (!response.ok) throw value;
    return value;
  }

  // Event listeners of this page, by event name. The host delivers through deliver() below.
  const listeners = new Map();

  async function listen(event, handler) {
    let handlers = listeners.get(event);
    if (!handlers) {
      await invoke("listen", { event });
      handlers = listeners.get(event);
      if (!handlers) {
        handlers = new Set();
        listeners.set(event, handlers);
      }
    }
    const entry = { handler };
    handlers.add(entry);
    return async () => {
      const current = listeners.get(event);
      if (!current || !current.delete(entry) || current.size) return;
      listeners.delete(event);
      await invoke("unlisten", { event });
    };
  }

  // One event to this page's listeners of it: from the engine with the payload's JSON text, from the channel's
  // batches already parsed.
  function deliver(event, payload) {
    deliverValue(event, JSON.parse(payload));
  }

  function deliverValue(event, value) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const { handler } of [...handlers]) {
      try {
        handler(value);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }

  // The channel's batches: [[event, payload], ...], in the order the host sent them.
  function deliverBatch(event) {
    const batch = detailOf.call(event);
    if (typeof batch !== "string") return;
    let events;
    try {
      events = JSON.parse(batch);
    } catch (error) {
      return;
    }
    if (!Array.isArray(events)) return;
    for (const entry of events) {
      if (Array.isArray(entry) && typeof entry[0] === "string") deliverValue(entry[0], entry[1]);
    }
  }

  const api = Object.freeze({ invoke, listen });
  Object.defineProperty(window, "velmora", { value: api, enumerable: true });
  Object.defineProperty(window, "__velmoraDeliver", { value: deliver });
})();
