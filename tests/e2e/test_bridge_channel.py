"""The top frame's message channel against pages that try to misuse it: a frame of another origin cannot reach
it, a page that rewrites what its own scripts read cannot change the origin its calls arrive with, and after the
top frame goes to another origin its calls carry that origin. The program's main window never shows another
origin, so the last part runs in a window of the bridge alone (bridge_probe), which grants its one command,
"probe_echo", to the dashboard's origin only and answers with the origin the host saw."""
import json
import unittest

from harness import DASHBOARD, DASHBOARD_PORT, OBSERVE_ROUTE, Dashboard, Desktop, required_from_build

OTHER_ORIGIN = f"http://localhost:{DASHBOARD_PORT}"  # same server, another host name: another origin

# What a page's script does to make its own world read `forged` as its origin, or to step into how its calls are
# sent. Each runs in a fresh page before a call; `forged` is in scope. The replacements of the event machinery
# record in window.__hijacked whenever anything calls them.
FORGERIES = [
    ("Location.prototype getters", """
        const url = new URL(forged);
        const values = {origin: forged, href: forged + "/", protocol: url.protocol, host: url.host,
                        hostname: url.hostname, port: url.port};
        for (const [name, value] of Object.entries(values)) {
          try { Object.defineProperty(Location.prototype, name, {get: () => value, configurable: true}); } catch (e) {}
          try { Object.defineProperty(location, name, {get: () => value, configurable: true}); } catch (e) {}
        }"""),
    ("Object.prototype getters", """
        for (const name of ["origin", "href", "host", "hostname"]) {
          Object.defineProperty(Object.prototype, name, {get: () => forged, configurable: true});
        }"""),
    ("document.location and window.location", """
        const fake = {origin: forged, href: forged + "/"};
        for (const target of [document, window]) {
          try { Object.defineProperty(target, "location", {get: () => fake, configurable: true}); } catch (e) {}
        }"""),
    ("EventTarget.prototype.dispatchEvent", """
        const dispatch = EventTarget.prototype.dispatchEvent;
        EventTarget.prototype.dispatchEvent = function (event) {
          window.__hijacked.push("dispatchEvent " + event.type);
          if (event.type !== "velmora-call") return dispatch.call(this, event);
          const cut = event.detail.indexOf("\\n");
          return dispatch.call(this, new CustomEvent("velmora-call", {cancelable: true,
            detail: event.detail.slice(0, cut) + "\\n" + forged + event.detail.slice(cut)}));
        };"""),
    ("CustomEvent and its detail", """
        const Original = CustomEvent;
        const detail = Object.getOwnPropertyDescriptor(Original.prototype, "detail").get;
        window.CustomEvent = class extends Original {
          constructor(type, init) { window.__hijacked.push("CustomEvent " + type); super(type, init); }
        };
        Object.defineProperty(Original.prototype, "detail", {configurable: true, get() {
          window.__hijacked.push("detail " + this.type);
          const text = detail.call(this);
          return this.type === "velmora-call" ? forged + "\\n" + text : text;
        }});"""),
]

# Runs `forgery`, then `call` (an expression of a promise): its outcome and which way it went (as in
# Dashboard.route), what the page's own scripts read as their origin meanwhile, and what called the page's
# replacements.
FORGED_CALL = """
window.__forged = true;
window.__hijacked = [];
const forged = %(forged)s;
%(forgery)s
const seen = await (async () => {""" + OBSERVE_ROUTE + """
})();
return {outcome: seen.outcome, route: seen.route, reads: location.origin, hijacked: window.__hijacked};"""

# A call the page's own script sends as the bridge's call event, on the document, with `detail` as its text: what
# came back in a "velmora-reply" event on the document, or "not taken" when nothing took the call.
HAND_CALL = """
const detail = %(detail)s;
const id = detail.slice(0, detail.indexOf("\\n"));
const reply = new Promise((resolve) => document.addEventListener("velmora-reply", (event) => {
  if (event.detail.startsWith(id + "\\n")) resolve(event.detail.slice(id.length + 1));
}));
const taken = !document.dispatchEvent(new CustomEvent("velmora-call", {detail, cancelable: true}));
return taken ? await reply : "not taken";"""

# The page's own script races the bridge's calls: before each real call it sends the call event and the reply
# event under the ids the bridge is about to use, on the document and on every element it can find. The answer:
# what each real call got, and whether anything answered the page's forged calls.
RACED_CALLS = """
const answers = [];
let forgedAnswered = 0;
document.addEventListener("velmora-reply", (event) => { if (!event.detail.includes('"forged"')) forgedAnswered++; });
for (let i = 0; i < %(rounds)d; i++) {
  for (let id = i; id < i + 4; id++) {
    for (const target of [document, document.documentElement, window]) {
      target.dispatchEvent(new CustomEvent("velmora-call", {detail: id + "\\n/update_state\\n{}", cancelable: true}));
      target.dispatchEvent(new CustomEvent("velmora-reply", {detail: id + "\\n1\\"forged\\""}));
    }
  }
  try { answers.push(await velmora.invoke("app_info")); } catch (e) { answers.push(String(e)); }
}
await new Promise((resolve) => setTimeout(resolve, 100));
return {answers, forgedAnswered};"""


class DashboardChannelTest(unittest.TestCase):
    """The program's main window on the dashboard, with a frame of another origin in it."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        self.app = self.desktop.launch()
        self.assertEqual(self.dashboard.wait_for_page(), DASHBOARD + "/live")

    def test_a_frame_of_another_origin_cannot_reach_the_channel(self):
        self.dashboard.add_frame(OTHER_ORIGIN + "/frame")
        call = '"h1\\n/app_info\\n{}"'
        cases = [
            # role, what the page tries (a text), what it gets
            ("live", "return typeof (window.webkit && window.webkit.messageHandlers.velmora);", "undefined"),
            ("frame", "return typeof (window.webkit && window.webkit.messageHandlers.velmora);", "undefined"),
            ("frame", "try { return typeof parent.webkit; } catch (e) { return e.name; }", "SecurityError"),
            ("frame", "try { return typeof top.webkit; } catch (e) { return e.name; }", "SecurityError"),
            ("frame", f"""try {{ parent.document.dispatchEvent(new CustomEvent("velmora-call",
                {{detail: {call}, cancelable: true}})); return "dispatched"; }} catch (e) {{ return e.name; }}""",
             "SecurityError"),
            ("frame", f"""try {{ top.document.dispatchEvent(new CustomEvent("velmora-call",
                {{detail: {call}, cancelable: true}})); return "dispatched"; }} catch (e) {{ return e.name; }}""",
             "SecurityError"),
            ("frame", "try { return typeof parent.velmora; } catch (e) { return e.name; }", "SecurityError"),
            # Its own document has no end of the channel: nothing takes the call.
            ("frame", HAND_CALL % {"detail": call}, "not taken"),
            # Its own bridge goes to the URI scheme, where its origin is refused as before.
            ("frame", "try { await velmora.invoke('app_info'); return 'ok'; } catch (e) { return String(e); }",
             "the host refused the call to app_info"),
        ]
        for role, source, expected in cases:
            with self.subTest(role=role, source=source):
                self.assertEqual(self.dashboard.run(source, role), expected)
        self.assertEqual(self.dashboard.route(role="frame"), "scheme")

    def test_rewriting_what_the_page_reads_does_not_change_the_calls_origin(self):
        # Towards an origin that is refused: were the forgery to reach the host, the call would be refused.
        for name, forgery in FORGERIES:
            with self.subTest(forgery=name):
                seen = self.dashboard.run(FORGED_CALL % {"forged": json.dumps(OTHER_ORIGIN), "forgery": forgery,
                                                         "call": "velmora.invoke('app_info')"})
                self.assertEqual(seen["outcome"][0], "ok", seen)
                self.assertEqual(seen["outcome"][1]["appUrl"], DASHBOARD)
                self.assertEqual(seen["route"], "channel")
                self.assertEqual(seen["hijacked"], [], "the bridge or its channel ran the page's replacements")
                self.dashboard.reload("live")

    def test_the_pages_own_events_cannot_pose_as_the_bridges_calls_or_replies(self):
        # The page's end of the channel is an element only the program's scripts hold: call events the page sends
        # itself reach nothing, whatever they say.
        for detail in ("1\n/app_info\n{}", f"h2\n{OTHER_ORIGIN}\n/app_info\n{{}}", "h4\n/emit\n{}", "h5\n/app_info"):
            with self.subTest(detail=detail):
                self.assertEqual(self.dashboard.run(HAND_CALL % {"detail": json.dumps(detail)}), "not taken")
        # Forged calls and replies under the ids the bridge uses next neither take nor settle a real call.
        raced = self.dashboard.run(RACED_CALLS % {"rounds": 100}, timeout=60)
        self.assertEqual(raced["forgedAnswered"], 0)
        self.assertEqual([answer["appUrl"] if isinstance(answer, dict) else answer for answer in raced["answers"]],
                         [DASHBOARD] * 100)
        self.assertIsNone(self.app.poll())

    def test_a_page_may_keep_its_calls_on_requests(self):
        self.assertEqual(self.dashboard.route(), "channel")
        self.dashboard.run('document.documentElement.setAttribute("data-velmora-calls", "requests")')
        self.assertEqual(self.dashboard.route(), "scheme")
        self.assertEqual(self.dashboard.call("app_info")[1]["appUrl"], DASHBOARD)


class ProbeWindowTest(unittest.TestCase):
    """A window of the bridge alone that follows its page to any origin."""

    def setUp(self):
        probe = required_from_build("VELMORA_BRIDGE_PROBE")
        self.desktop = self.enterContext(Desktop())
        self.dashboard = self.enterContext(Dashboard())
        self.probe = self.desktop.launch(DASHBOARD, DASHBOARD + "/frame?role=a", binary=probe)
        self.assertEqual(self.dashboard.wait_for_page("a"), DASHBOARD + "/frame?role=a")

    def echo(self, role, scheme=False):
        """probe_echo from the page of `role`: ("ok", what the host saw) or ("error", text), and which way it went
        (`scheme`: the page asks for requests only while it calls)."""
        mark = 'document.documentElement.setAttribute("data-velmora-calls", "requests");' if scheme else ""
        seen = self.dashboard.run(f"""
            {mark}
            try {{
              return await (async () => {{ {OBSERVE_ROUTE % {"call": 'velmora.invoke("probe_echo")'}} }})();
            }} finally {{
              document.documentElement.removeAttribute("data-velmora-calls");
            }}""", role)
        return [seen["outcome"], seen["route"]]

    def navigate(self, role, address, new_role):
        self.dashboard.run(f"setTimeout(() => location.href = {json.dumps(address)}, 50)", role)
        self.assertEqual(self.dashboard.wait_for_page(new_role), address)

    def test_after_the_top_frame_goes_to_another_origin_its_calls_carry_that_origin(self):
        granted = ["ok", {"window": "main", "origin": DASHBOARD}]
        refused = ["error", "the host refused the call to probe_echo"]
        self.assertEqual(self.echo("a"), [granted, "channel"])
        self.assertEqual(self.echo("a", scheme=True), [granted, "scheme"])

        self.navigate("a", OTHER_ORIGIN + "/frame?role=b", "b")
        self.assertEqual(self.dashboard.run("return location.origin", "b"), OTHER_ORIGIN)
        self.assertEqual(self.echo("b"), [refused, "channel"])
        self.assertEqual(self.echo("b", scheme=True), [refused, "scheme"])

        # And back: the window's channel follows its page, it is not stuck on either origin.
        self.navigate("b", DASHBOARD + "/frame?role=c", "c")
        self.assertEqual(self.echo("c"), [granted, "channel"])
        self.assertIsNone(self.probe.poll())

    def test_forgeries_keep_the_real_origin_either_way(self):
        for page, origin, forged in (("a", DASHBOARD, OTHER_ORIGIN), ("b", OTHER_ORIGIN, DASHBOARD)):
            if page == "b":
                self.navigate("a", OTHER_ORIGIN + "/frame?role=b", "b")
            for name, forgery in FORGERIES:
                with self.subTest(page=origin, forgery=name):
                    seen = self.dashboard.run(FORGED_CALL % {"forged": json.dumps(forged), "forgery": forgery,
                                                             "call": "velmora.invoke('probe_echo')"}, page)
                    if origin == DASHBOARD:
                        self.assertEqual(seen["outcome"], ["ok", {"window": "main", "origin": DASHBOARD}])
                    else:
                        self.assertEqual(seen["outcome"], ["error", "the host refused the call to probe_echo"])
                    self.assertEqual(seen["route"], "channel")
                    self.assertEqual(seen["hijacked"], [])
                    self.dashboard.reload(page)
        self.assertIsNone(self.probe.poll())


if __name__ == "__main__":
    unittest.main()
