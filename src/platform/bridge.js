// The page side of the command bridge, injected into every frame before the page's own scripts.
// Calls go to the host as POST requests on the velmora-ipc scheme; the host checks the window and the
// page origin (the engine's Origin header) before anything runs.
(() => {
  if (window.velmora) return;
  const endpoint = "velmora-ipc://localhost/";

  async function invoke(command, args, options) {
    const init = { method: "POST", headers: {}, cache: "no-store" };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      init.body = args;
      init.headers["Content-Type"] = "application/octet-stream";
      Object.assign(init.headers, (options && options.headers) || {});
    } else {
      init.body = JSON.stringify(args === undefined ? {} : args);
      init.headers["Content-Type"] = "application/json";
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

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    const value = JSON.parse(payload);
    for (const { handler } of [...handlers]) {
      try {
        handler(value);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }

  const api = Object.freeze({ invoke, listen });
  Object.defineProperty(window, "velmora", { value: api, enumerable: true });
  Object.defineProperty(window, "__velmoraDeliver", { value: deliver });
})();
