// Lets a test drive this page: long-polls the dashboard server for script, runs it as the body of an
// async function, and posts back {id, ok, value} or {id, ok: false, error}.
(() => {
  const params = new URLSearchParams(location.search);
  const role = params.get("role") || document.documentElement.dataset.role || "live";
  const server = document.documentElement.dataset.server || location.origin;
  window.__events = [];
  async function loop() {
    for (;;) {
      let task = null;
      try {
        const response = await fetch(server + "/__task?role=" + encodeURIComponent(role), { cache: "no-store" });
        task = await response.json();
      } catch (error) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        continue;
      }
      if (!task) continue;
      let result;
      try {
        const body = new (Object.getPrototypeOf(async function () {}).constructor)(task.source);
        result = { id: task.id, ok: true, value: await body() };
      } catch (error) {
        result = { id: task.id, ok: false, error: typeof error === "string" ? error : String(error) };
      }
      if (result.value === undefined) result.value = null;
      await fetch(server + "/__result", { method: "POST", body: JSON.stringify(result) });
    }
  }
  loop();
})();
