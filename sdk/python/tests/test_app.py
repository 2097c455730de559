"""The SDK against the real launcher: run inside tests/session.sh with
VELMOR_LAUNCHER naming the launcher."""

import asyncio
import functools
import http.server
import json
import os
import tempfile
import threading
import unittest

import velmor

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
WAIT = 20.0

needs_launcher = unittest.skipUnless(
    os.environ.get("VELMOR_LAUNCHER") and os.environ.get("DISPLAY"),
    "needs VELMOR_LAUNCHER and a display (run through tests/session.sh)")


class PageServer:
    """The test pages over http on the loopback address: another origin."""

    def __enter__(self):
        handler = functools.partial(_QuietHandler, directory=PAGES)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@needs_launcher
class AppTestCase(unittest.IsolatedAsyncioTestCase):
    """A launcher on the calls page; `reports` gets what probe() reports."""

    page = os.path.join(PAGES, "calls.html")

    def make_app(self) -> velmor.App:
        return velmor.App(self.page, title="sdk test", size=(640, 480))

    async def asyncSetUp(self):
        self.app = self.make_app()
        self.reports: dict[str, asyncio.Future] = {}
        self.loaded: asyncio.Queue = asyncio.Queue()
        self.app.handle("report", self._report)
        self.app.handle("loaded", lambda params, info: self.loaded.put_nowait((params, info)))
        await self.app.start()
        await asyncio.wait_for(self.loaded.get(), WAIT)

    async def asyncTearDown(self):
        await self.app.close()

    def _report(self, params, info):
        self._future(params["tag"]).set_result(params["r"])

    def _future(self, tag):
        if tag not in self.reports:
            self.reports[tag] = asyncio.get_running_loop().create_future()
        return self.reports[tag]

    async def probe(self, tag, method, params_js="null"):
        self.app.eval(f"probe({tag!r}, {method!r}, {params_js})")
        return await asyncio.wait_for(self._future(tag), WAIT)


class PageCalls(AppTestCase):
    async def test_handlers_settle_the_page_promise(self):
        async def slow_add(params, info):
            await asyncio.sleep(0.05)
            return params["a"] + params["b"]

        def boom(params, info):
            raise ValueError("no such note")

        self.app.handle("add", slow_add)
        self.app.handle("where", lambda params, info: {"origin": info.origin, "window": info.window})
        self.app.handle("boom", boom)
        self.app.handle("custom", lambda p, i: (_ for _ in ()).throw(velmor.CallError({"code": 7})))
        self.assertEqual(await self.probe("sum", "add", "{a: 2, b: 40}"), {"ok": 42})
        self.assertEqual(await self.probe("where", "where"), {"ok": {"origin": "file://", "window": "main"}})
        self.assertEqual(await self.probe("boom", "boom"), {"err": {"error": "no such note"}})
        self.assertEqual(await self.probe("custom", "custom"), {"err": {"code": 7}})
        self.assertEqual(await self.probe("nope", "nope"), {"err": {"error": "unknown method: nope"}})

    async def test_escaping_in_scripts_and_pushed_events(self):
        # A raw line feed in the script and a backslash that the launcher
        # would otherwise take for an escape.
        self.app.handle("echo", lambda params, info: params)
        self.app.eval("probe('raw',\n'echo', String.raw`a\\b\\tc`)")
        self.assertEqual(await asyncio.wait_for(self._future("raw"), WAIT), {"ok": "a\\b\\tc"})
        self.app.emit_to_page("pushed", {"text": "tab\there \\ and\nline"})
        self.assertEqual(await asyncio.wait_for(self._future("pushed"), WAIT),
                         {"ok": {"text": "tab\there \\ and\nline"}})

    async def test_capabilities_follow_the_handlers(self):
        self.app.handle("dialog.alert", lambda p, i: True)
        self.app.eval("velm.capabilities.refresh().then(() => velm.api.call('report', {tag: 'caps', "
                      "r: {alert: velm.capabilities.can('dialog.alert'), wifi: velm.capabilities.can('system.wifi')}}))")
        self.assertEqual(await asyncio.wait_for(self._future("caps"), WAIT), {"alert": True, "wifi": False})


class Origins(AppTestCase):
    async def test_a_foreign_page_reaches_no_handler(self):
        stolen = []
        self.app.handle("steal", lambda params, info: stolen.append(info) or "secrets")
        with PageServer() as server, self.assertLogs("velmor", "WARNING") as logs:
            self.app.window.open("evil", server.origin + "/foreign.html", "foreign")
            # The foreign page's own 'loaded' call is refused too; wait for
            # both refusals in the log.
            for _ in range(int(WAIT * 20)):
                if sum("refused" in m for m in logs.output) >= 2:
                    break
                await asyncio.sleep(0.05)
        self.assertEqual(stolen, [])
        self.assertIn(f"refused steal from {server.origin}", "\n".join(logs.output))
        self.assertTrue(self.loaded.empty())


class Windows(AppTestCase):
    async def test_second_window_calls_and_closes(self):
        closed = asyncio.get_running_loop().create_future()
        self.app.on("window_closed", lambda win: closed.done() or closed.set_result(win))
        self.app.window.open("notes2", self.page, "Second\u2009window", (400, 300), x=50, y=60)
        params, info = await asyncio.wait_for(self.loaded.get(), WAIT)
        self.assertEqual((params, info.window, info.origin), ({"win": "notes2"}, "notes2", "file://"))
        self.assertIn("notes2", await self.app.get("windows"))
        self.app.window.close("notes2")
        self.assertEqual(await asyncio.wait_for(closed, WAIT), "notes2")
        with self.assertRaises(ValueError):
            self.app.window.open("two words", self.page)

    async def test_menu_accelerator_and_item_update(self):
        chosen = asyncio.get_running_loop().create_future()
        self.app.on("menu", lambda item: chosen.done() or chosen.set_result(item))
        self.app.menu.set([{"title": "File", "items": [
            {"id": "save", "label": "Save", "key": "ctrl+s"},
            "-",
            {"id": "wrap", "label": "Wrap lines", "checked": True},
        ]}])
        self.assertEqual((await self.app.get("item:wrap")).get("checked"), True)
        self.app.menu.update("wrap", checked=False)
        self.assertEqual((await self.app.get("item:wrap")).get("checked"), False)
        await self.app.keystroke("ctrl+s")
        self.assertEqual(await asyncio.wait_for(chosen, WAIT), "save")

    async def test_clipboard_round_trip_keeps_every_byte(self):
        # Escapes of every kind, in a text long enough that its reply comes
        # in many reads.
        text = "line one\nline\ttwo \\n not a break\\ ü\r" * 150_000
        self.app.clipboard.write(text=text)
        self.assertEqual((await self.app.clipboard.read()).get("text"), text)


class Navigation(AppTestCase):
    async def test_navigation_is_asked_and_answered(self):
        starts = []
        self.app.on("navigation", lambda nav: nav.get("kind") == "start" and starts.append(nav["url"]))

        async def decide(url, info):
            if url.endswith("/slow.html"):
                await asyncio.sleep(1.0)
            return not url.endswith("/denied.html")

        self.app.on_navigate(decide)
        with PageServer() as server, self.assertLogs("velmor", "WARNING") as logs:
            self.app.eval(f"location.href = {server.origin + '/denied.html'!r}")
            # Denied: nothing starts. Then a slow answer: the launcher's
            # default (allow) applies and the SDK says so.
            await asyncio.sleep(0.8)
            self.app.eval(f"location.href = {server.origin + '/slow.html'!r}")
            for _ in range(int(WAIT * 20)):
                if any(u.endswith("/slow.html") for u in starts):
                    break
                await asyncio.sleep(0.05)
        self.assertEqual([u.rsplit("/", 1)[1] for u in starts], ["slow.html"])
        self.assertIn("came too late", "\n".join(logs.output))


@unittest.skipUnless(os.environ.get("VELMOR_TEST_SERVICES"), "needs VELMOR_TEST_SERVICES (the test notification server)")
class Notifications(AppTestCase):
    async def asyncSetUp(self):
        self.server = await asyncio.create_subprocess_exec(
            os.environ["VELMOR_TEST_SERVICES"], "--notifications", "actions,inline-reply",
            stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE)
        self.assertEqual(await asyncio.wait_for(self.server.stdout.readline(), WAIT), b"ready\n")
        await super().asyncSetUp()

    async def asyncTearDown(self):
        await super().asyncTearDown()
        self.server.stdin.close()
        await self.server.wait()

    async def test_actions_and_replies_come_back_as_events(self):
        events: asyncio.Queue = asyncio.Queue()
        self.app.on("notification_click", lambda nid: events.put_nowait(("click", nid)))
        self.app.on("notification_action", lambda ev: events.put_nowait(("action", ev)))
        self.app.notify("n1", "Saved", "a \\ b", actions=[
            {"id": "open", "title": 'Open "it" \\ now'}, {"id": "r", "reply": True, "placeholder": "Say"}])
        sid, _, shown = (await asyncio.wait_for(self.server.stdout.readline(), WAIT)).decode().rstrip("\n")[7:].partition(" ")
        shown = json.loads(shown)
        self.assertEqual((shown["summary"], shown["body"]), ("Saved", "a \\ b"))
        self.assertIn('Open "it" \\ now', shown["actions"])

        async def server(line):
            self.server.stdin.write(line.encode() + b"\n")
            await self.server.stdin.drain()
            return await asyncio.wait_for(events.get(), WAIT)

        self.assertEqual(await server(f"invoke {sid} default"), ("click", "n1"))
        self.assertEqual(await server(f"invoke {sid} action:open"), ("action", {"id": "n1", "action": "open", "reply": ""}))
        self.assertEqual(await server(f"reply {sid} two\\nlines \\\\ and\\ttab"),
                         ("action", {"id": "n1", "action": "r", "reply": "two\nlines \\ and\ttab"}))
        with self.assertRaises(ValueError):
            self.app.notify("n2", "a\ttab in the title")


class Dialogs(AppTestCase):
    def make_app(self):
        return velmor.App(self.page, env={"VELMOR_TEST_AUTODLG": "ok"})

    async def test_dialog_answers_come_back(self):
        # Dialogs answer through the page-call path; OK is pressed for us.
        self.assertIs(await self.app.dialog.confirm("Delete the note?", timeout=WAIT), True)
        self.assertEqual(await self.app.dialog.prompt("Name", value="draft \\ one", timeout=WAIT), "draft \\ one")


class Lifecycle(AppTestCase):
    async def test_queries_time_out_and_fail_when_the_launcher_ends(self):
        # A GET without its query word gets no reply.
        with self.assertRaises(velmor.VelmorTimeout) as cm:
            await self.app._query("GET", lambda rid: f"GET {rid}", 0.3)
        self.assertIn("GET", str(cm.exception))
        pending = asyncio.ensure_future(self.app._query("GET", lambda rid: f"GET {rid}", None))
        await asyncio.sleep(0.1)
        self.app.quit()
        closed = asyncio.get_running_loop().create_future()
        self.app.on("closed", closed.set_result)
        self.assertEqual(await asyncio.wait_for(self.app.wait_closed(), WAIT), 0)
        self.assertEqual(await asyncio.wait_for(closed, WAIT), 0)
        with self.assertRaises(velmor.VelmorError):
            await pending
        with self.assertRaises(velmor.VelmorError):
            await self.app.get("windows")

    async def test_theme_event_at_start(self):
        themes = []
        app = self.make_app()
        app.on("theme", themes.append)
        await app.start()
        try:
            for _ in range(int(WAIT * 20)):
                if themes:
                    break
                await asyncio.sleep(0.05)
            self.assertEqual(themes, ["light"])
        finally:
            await app.close()


class StartFailures(unittest.IsolatedAsyncioTestCase):
    async def test_no_launcher_or_a_wrong_greeting_is_an_error(self):
        page = os.path.join(PAGES, "calls.html")
        with self.assertRaises(velmor.VelmorError) as cm:
            await velmor.App(page, launcher="/bin/false").start(timeout=5)
        self.assertIn("exited with 1", str(cm.exception))
        # Something that connects but does not know the token.
        with tempfile.TemporaryDirectory() as d:
            impostor = os.path.join(d, "impostor")
            with open(impostor, "w") as f:
                f.write("#!/bin/sh\nexec python3 -c 'import socket,sys,time; s=socket.socket(socket.AF_UNIX);"
                        " s.connect(sys.argv[1]); s.sendall(b\"HELLO guess\\n\"); time.sleep(30)' \"$2\"\n")
            os.chmod(impostor, 0o755)
            app = velmor.App(page, launcher=impostor)
            with self.assertRaises(velmor.VelmorError) as cm:
                await app.start(timeout=5)
            self.assertIn("unexpected greeting", str(cm.exception))
            self.assertIsNotNone(app.exit_code)  # stopped, not left running


if __name__ == "__main__":
    unittest.main()
