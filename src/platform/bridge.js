// The page side of the command bridge, injected into every frame before the page's own scripts.
// JSON calls from the top frame go through the program's message channel: a script of ours in a script world of
// its own, which the page cannot reach, takes each call from a synchronous "velmora-call" event on this document,
// sends it to the host with the page's origin as it reads it in that world, and hands the answer back as a
// "velmora-reply" event. Everything else (frames, raw bodies, large bodies, a document the channel does not
// serve) goes to the host as POST requests on the velmora-ipc scheme, where the host checks the engine's Origin
// header. Either way the host checks the window and the origin before anything runs.
(() => {
  if (window.velmora) return;
  const endpoint = "velmora-ipc://localhost/";
  // Above this size a body goes faster as a request.
  const channelLimit = 65536;
  // Taken before the page's own scripts run, so that a page replacing them cannot break its own calls.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const CallEvent = CustomEvent;
  const pending = new Map();
  let lastCall = 0;

  addListener.call(document, "velmora-reply", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    const settle = pending.get(detail.slice(0, cut));
    if (cut < 0 || !settle) return;
    pending.delete(detail.slice(0, cut));
    settle(detail.slice(cut + 1));
  });

  // The answer through the channel, or undefined when nothing took the call.
  function sendThroughChannel(command, body) {
    if (body.length > channelLimit) return undefined;
    const id = String(++lastCall);
    let settle;
    const answer = new Promise((resolve) => { settle = resolve; });
    pending.set(id, settle);
    const detail = id + "\n/" + encodeURIComponent(command) + "\n" + body;
    const taken = !dispatch.call(document, new CallEvent("velmora-call", { detail, cancelable: true }));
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
  if (window === window.top) {
    addListener.call(document, "velmora-events", (event) => {
      const batch = event.detail;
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
    });
  }

  const api = Object.freeze({ invoke, listen });
  Object.defineProperty(window, "velmora", { value: api, enumerable: true });
  Object.defineProperty(window, "__velmoraDeliver", { value: deliver });
})();
