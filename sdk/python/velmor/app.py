"""The backend side of the launcher's wire, on asyncio."""

from __future__ import annotations

import asyncio
import inspect
import json
import logging
import os
import secrets
import shutil
import socket
import tempfile
from dataclasses import dataclass
from typing import Any, Awaitable, Callable, Iterable, NamedTuple, Sequence

from . import _wire as w
from ._wire import escape, fields, flag, plain, word

log = logging.getLogger("velmor")

DEFAULT_TIMEOUT = 10.0
# The launcher waits 400 ms for an answer to a navigation or popup question,
# then takes its default; an answer has to be on the wire before that.
QUESTION_DEADLINE = 0.35


class VelmorError(Exception):
    """The launcher could not be started, greeted wrongly, or went away."""


class VelmorTimeout(VelmorError, TimeoutError):
    """A query got no reply in time."""

    def __init__(self, command: str, timeout: float):
        super().__init__(f"{command}: no reply within {timeout:g} s")
        self.command = command
        self.timeout = timeout


class CallError(Exception):
    """Raise from a page-call handler to reject the call with this value
    (any JSON value) instead of {"error": message}."""

    def __init__(self, value: Any):
        super().__init__(value if isinstance(value, str) else json.dumps(value))
        self.value = value


@dataclass(frozen=True)
class NavigationInfo:
    window: str
    kind: str


@dataclass(frozen=True)
class PopupQuestion:
    popup: str | None
    source: str
    url: str
    default: str


class CallInfo(NamedTuple):
    """Where a page call came from."""

    id: str
    method: str
    origin: str
    window: str


Handler = Callable[..., Any]


def _find_launcher(explicit: str | None) -> str:
    if explicit:
        return explicit
    env = os.environ.get("VELMOR_LAUNCHER")
    if env:
        return env
    found = shutil.which("velmor-launcher")
    if not found:
        raise VelmorError("no launcher: pass launcher=, set VELMOR_LAUNCHER or put velmor-launcher on PATH")
    return found


def _size_text(size: Any) -> str:
    if isinstance(size, str):
        return plain(size, "size", space=False)
    width, height = size
    return f"{int(width)}x{int(height)}"


class App:
    """One launcher process and its connection.

    app = App("page/index.html", title="Notes", size=(900, 600))
    app.handle("notes.list", list_notes)
    async with app:
        await app.wait_closed()
    """

    def __init__(
        self,
        page: str,
        title: str | None = None,
        size: Sequence[int] | str | None = None,
        version: str | None = None,
        launcher: str | None = None,
        env: dict[str, str] | None = None,
        allowed_origins: Iterable[str] | None = None,
    ):
        if not page.startswith(("http://", "https://")):
            page = os.path.abspath(page)
        self.page = page
        self.title = title
        self.size = size
        self.version = version
        self.launcher = launcher
        self.env = dict(env or {})
        self.allowed_origins = set(allowed_origins) if allowed_origins is not None else {w.page_origin(page)}

        self.window = _Windows(self)
        self.menu = _Menu(self)
        self.tray = _Tray(self)
        self.context_menu = _ContextMenu(self)
        self.clipboard = _Clipboard(self)
        self.dialog = _Dialog(self)
        self.secret = _Secret(self)
        self.cookies = _Cookies(self)
        self.hotkey = _Hotkey(self)
        self.shell = _Shell(self)
        self.power = _Power(self)
        self.login = _Login(self)
        self.speech = _Speech(self)
        self.permission = _Permission(self)
        self.audio_tap = _AudioTap(self)
        self.find = _Find(self)
        self.taskbar = _Taskbar(self)

        self._handlers: dict[str, Handler] = {}
        self._listeners: dict[str, list[Handler]] = {}
        self._raw_listener: Handler | None = None
        self._navigate: Handler | None = None
        self._popup: Handler | None = None
        self._pending: dict[str, tuple[asyncio.Future, str]] = {}
        self._next_id = 0
        self._dir: str | None = None
        self._proc: asyncio.subprocess.Process | None = None
        self._transport: asyncio.Transport | None = None
        self._tasks: set[asyncio.Task] = set()
        self._closed: asyncio.Event | None = None

    # ------------------------------------------------------------ start --

    async def start(self, timeout: float = DEFAULT_TIMEOUT) -> None:
        """Starts the launcher on a private socket and checks its greeting."""
        if self._proc is not None:
            raise VelmorError("the app has been started already")
        try:
            await self._start(timeout)
        except BaseException:
            await self._abort()
            raise
        self._spawn(self._watch_exit())

    async def _start(self, timeout: float) -> None:
        loop = asyncio.get_running_loop()
        self._closed = asyncio.Event()
        self._dir = tempfile.mkdtemp(prefix="velmor-")
        os.chmod(self._dir, 0o700)
        path = os.path.join(self._dir, "s")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind(path)
            listener.listen(1)
            listener.setblocking(False)
            token = secrets.token_hex(16)
            args = [self.page, path]
            tail = [self.title, None if self.size is None else _size_text(self.size), self.version]
            defaults = ["velmor", "960x640", "0.0.0"]
            while tail and tail[-1] is None:
                tail.pop()
                defaults.pop()
            args += [v if v is not None else d for v, d in zip(tail, defaults)]
            env = {**os.environ, **self.env, "VELMOR_PIPE_TOKEN": token}
            try:
                self._proc = await asyncio.create_subprocess_exec(_find_launcher(self.launcher), *args, env=env)
            except OSError as e:
                raise VelmorError(f"cannot start the launcher: {e}") from e
            conn = await self._accept(listener, timeout)
        finally:
            listener.close()
        protocol = _Protocol(self)
        self._transport, _ = await loop.connect_accepted_socket(lambda: protocol, conn)
        try:
            hello = await asyncio.wait_for(protocol.first_line, timeout)
        except asyncio.TimeoutError:
            raise VelmorError("the launcher sent no greeting") from None
        if hello != "HELLO " + token:
            raise VelmorError(f"unexpected greeting: {hello[:80]!r}")

    async def _accept(self, listener: socket.socket, timeout: float) -> socket.socket:
        loop = asyncio.get_running_loop()
        accept = asyncio.ensure_future(loop.sock_accept(listener))
        exited = asyncio.ensure_future(self._proc.wait())
        done, _ = await asyncio.wait({accept, exited}, timeout=timeout, return_when=asyncio.FIRST_COMPLETED)
        if accept in done:
            exited.cancel()
            conn, _ = accept.result()
            return conn
        accept.cancel()
        if exited in done:
            raise VelmorError(f"the launcher exited with {exited.result()} before connecting")
        exited.cancel()
        raise VelmorError("the launcher did not connect")

    async def _abort(self) -> None:
        if self._transport:
            self._transport.close()
        if self._proc and self._proc.returncode is None:
            self._proc.kill()
            await self._proc.wait()
        self._cleanup()

    async def _watch_exit(self) -> None:
        code = await self._proc.wait()
        if self._transport:
            self._transport.close()
        await self._closed.wait()
        self._deliver("closed", code)

    def _cleanup(self) -> None:
        if self._dir:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    async def __aenter__(self) -> "App":
        await self.start()
        return self

    async def __aexit__(self, *exc) -> None:
        await self.close()

    def quit(self) -> None:
        """Asks the launcher to end (it exits with 0)."""
        if self._transport and not self._transport.is_closing():
            self._write("QUIT")

    async def wait_closed(self) -> int:
        """Waits until the launcher has ended; returns its exit code."""
        if self._proc is None:
            raise VelmorError("the app has not been started")
        code = await self._proc.wait()
        await self._closed.wait()
        self._cleanup()
        return code

    async def close(self, timeout: float = 5.0) -> int | None:
        """Quits the launcher (killing it after `timeout`) and cleans up."""
        if self._proc is None:
            return None
        self.quit()
        try:
            code = await asyncio.wait_for(self._proc.wait(), timeout)
        except asyncio.TimeoutError:
            self._proc.kill()
            code = await self._proc.wait()
        if self._transport:
            self._transport.close()
        self._cleanup()
        return code

    @property
    def pid(self) -> int | None:
        return self._proc.pid if self._proc else None

    @property
    def exit_code(self) -> int | None:
        """None while the launcher runs."""
        return self._proc.returncode if self._proc else None

    # ------------------------------------------------------------- wire --

    def _write(self, line: str) -> None:
        if self._transport is None or self._transport.is_closing():
            raise VelmorError("not connected to the launcher")
        self._transport.write(line.encode() + b"\n")

    def send_raw(self, line: str) -> None:
        """Sends one command line as it is (for anything without a method)."""
        self._write(plain(line, "a wire line", tab=True))

    def _new_id(self) -> str:
        self._next_id += 1
        return f"q{self._next_id}"

    async def _query(self, command: str, build: Callable[[str], str], timeout: float | None,
                     settled: bool = False) -> Any:
        """Sends build(id) and waits for its GOT. `settled`: the launcher
        answers through the page-call settle path, which sends GOT with the
        id's digits alone (q7 comes back as 7)."""
        rid = self._new_id()
        key = rid[1:] if settled else rid
        line = build(rid)
        fut = asyncio.get_running_loop().create_future()
        self._pending[key] = (fut, command)
        try:
            self._write(line)
            if timeout is None:
                return await fut
            return await asyncio.wait_for(fut, timeout)
        except asyncio.TimeoutError:
            raise VelmorTimeout(command, timeout) from None
        finally:
            self._pending.pop(key, None)

    # ---------------------------------------------------------- reading --

    def _on_line(self, line: str) -> None:
        if line.startswith("GOT "):
            rid, _, text = line[4:].partition(" ")
            entry = self._pending.get(rid)
            if entry:
                fut, _ = entry
                if not fut.done():
                    try:
                        fut.set_result(json.loads(text))
                    except ValueError:
                        fut.set_result(text)
                return
        elif line.startswith("CALL "):
            cid, _, params = line[5:].partition(" ")
            self._on_call(cid, params)
            return
        elif line.startswith("NAVQ "):
            self._on_question(line, "NAVR")
            return
        elif line.startswith("POPUPQ "):
            self._on_question(line, "POPUPR")
            return
        parsed = w.parse_event(line)
        if parsed:
            self._deliver(parsed[0], *parsed[1])
        elif self._raw_listener is not None:
            self._run(self._raw_listener, line)

    def _on_eof(self) -> None:
        for fut, command in self._pending.values():
            if not fut.done():
                fut.set_exception(VelmorError(f"{command}: the launcher went away"))
        self._pending.clear()
        self._closed.set()

    def _run(self, fn: Handler, *args: Any) -> None:
        try:
            result = fn(*args)
        except Exception:
            log.exception("velmor: event handler %r failed", fn)
            return
        if inspect.isawaitable(result):
            self._spawn(self._guard(result, fn))

    async def _guard(self, awaitable: Awaitable, fn: Handler) -> None:
        try:
            await awaitable
        except Exception:
            log.exception("velmor: event handler %r failed", fn)

    def _spawn(self, coro: Awaitable) -> None:
        task = asyncio.ensure_future(coro)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)

    # ------------------------------------------------------- page calls --

    def handle(self, method: str, fn: Handler | None = None):
        """Routes page calls of `method` to fn(params, info); fn may be async.
        Its return value settles the page's promise; an exception rejects it
        with {"error": str(exc)} (CallError(value) rejects with value).
        Usable as a decorator: @app.handle("notes.list")."""
        if fn is None:
            return lambda f: self.handle(method, f) or f
        self._handlers[method] = fn
        return None

    def unhandle(self, method: str) -> None:
        self._handlers.pop(method, None)

    def _ret(self, cid: str, status: int, value: Any) -> None:
        try:
            text = w.compact_json(value)
        except (TypeError, ValueError) as e:
            status, text = 1, w.compact_json({"error": f"result is not JSON: {e}"})
        if self._transport and not self._transport.is_closing():
            self._write(f"RET {cid} {status} {text}")

    def _on_call(self, cid: str, params: str) -> None:
        if not cid or " " in cid:
            return
        try:
            method, args, origin = w.parse_page_call(params)
        except ValueError:
            self._ret(cid, 1, {"error": "malformed call"})
            return
        if origin not in self.allowed_origins:
            log.warning("velmor: refused %s from %s", method, origin)
            self._ret(cid, 1, {"error": f"origin {origin} is not allowed"})
            return
        fn = self._handlers.get(method) or self._builtin(method)
        if fn is None:
            self._ret(cid, 1, {"error": f"unknown method: {method}"})
            return
        info = CallInfo(cid, method, origin, w.call_window(cid))
        try:
            result = fn(args, info)
        except CallError as e:
            self._ret(cid, 1, e.value)
            return
        except Exception as e:
            self._ret(cid, 1, {"error": str(e) or type(e).__name__})
            return
        if inspect.isawaitable(result):
            self._spawn(self._settle(cid, result))
        else:
            self._ret(cid, 0, result)

    async def _settle(self, cid: str, awaitable: Awaitable) -> None:
        try:
            result = await awaitable
        except CallError as e:
            self._ret(cid, 1, e.value)
        except Exception as e:
            self._ret(cid, 1, {"error": str(e) or type(e).__name__})
        else:
            self._ret(cid, 0, result)

    def _builtin(self, method: str) -> Handler | None:
        # The page library's own calls at load: say which calls this backend
        # serves, so velm.capabilities tells the page the truth.
        if method == "client.capabilities":
            def capabilities(params: Any, info: CallInfo) -> Any:
                p = params if isinstance(params, dict) else {}
                refused = {"why": "gate"}
                calls = {c: (True if c in self._handlers else refused) for c in p.get("calls", []) if isinstance(c, str)}
                events = {e: True for e in p.get("events", []) if isinstance(e, str)}
                return {"calls": calls, "events": events}
            return capabilities
        if method == "client.hello":
            return lambda params, info: None
        return None

    # ------------------------------------------------------ questions --

    def on_navigate(self, fn: Handler | None) -> Handler | None:
        """fn(url, info) with info.window and info.kind ("main" for a page
        navigation, "" for a link to another application's scheme) answers
        True (allow), False (deny) or "external"; it may be async. The
        launcher waits 400 ms and then allows; a later answer is dropped and
        logged. Without a handler the questions arrive as
        "navigation_question" events and the launcher's default applies."""
        self._navigate = fn
        return fn

    def on_popup(self, fn: Handler | None) -> Handler | None:
        """fn(question) with .popup (a window id or None), .source, .url and
        .default answers "window", "external" or "deny"; may be async."""
        self._popup = fn
        return fn

    def _on_question(self, line: str, answer: str) -> None:
        token, sp, rest = line.partition(" ")[2].partition(" ")
        if not sp or not token:
            return
        if answer == "NAVR":
            window, url, kind = (rest.split("\t") + ["", ""])[:3]
            if self._navigate is None:
                self._deliver("navigation_question", {"token": token, "window": window, "url": url, "kind": kind})
                return
            self._spawn(self._answer("NAVR", token, url, lambda: self._navigate(url, NavigationInfo(window, kind))))
        else:
            popup, source, url, default = (rest.split("\t") + ["", "", ""])[:4]
            q = PopupQuestion(None if popup == "-" else popup, source, url, default)
            if self._popup is None:
                self._deliver("popup_question", {"token": token, "popup": q.popup, "source": source,
                                                 "url": url, "default": default})
                return
            self._spawn(self._answer("POPUPR", token, url, lambda: self._popup(q)))

    async def _answer(self, answer: str, token: str, url: str, ask: Callable[[], Any]) -> None:
        loop = asyncio.get_running_loop()
        started = loop.time()
        try:
            result = ask()
            if inspect.isawaitable(result):
                result = await asyncio.wait_for(result, QUESTION_DEADLINE)
        except asyncio.TimeoutError:
            log.warning("velmor: the answer to %s for %s came too late; the launcher's default applied", answer, url)
            return
        except Exception:
            log.exception("velmor: the %s handler failed for %s; the launcher's default applies", answer, url)
            return
        if loop.time() - started > QUESTION_DEADLINE:
            log.warning("velmor: the answer to %s for %s came too late; the launcher's default applied", answer, url)
            return
        if result is None:
            return
        decision = "allow" if result is True else "deny" if result is False else str(result)
        if self._transport and not self._transport.is_closing():
            self._write(f"{answer} {token} {plain(decision, 'decision')}")

    def navigate_reply(self, token: str, decision: str) -> None:
        """Answers a "navigation_question" by hand: "allow", "deny" or "external"."""
        self._write(f"NAVR {word(token, 'token')} {plain(decision, 'decision')}")

    def popup_reply(self, token: str, decision: str) -> None:
        """Answers a "popup_question" by hand: "window", "external" or "deny"."""
        self._write(f"POPUPR {word(token, 'token')} {plain(decision, 'decision')}")

    # ----------------------------------------------------------- events --

    def on(self, event: str, fn: Handler | None = None):
        """Calls fn with the event's values each time it arrives (the table
        in the README); fn may be async. Usable as a decorator."""
        if fn is None:
            return lambda f: (self.on(event, f), f)[1]
        if event not in w.EVENTS:
            raise ValueError(f"unknown event {event!r}; known: {', '.join(w.EVENTS)}")
        self._listeners.setdefault(event, []).append(fn)
        return fn

    def off(self, event: str, fn: Handler) -> None:
        listeners = self._listeners.get(event, [])
        if fn in listeners:
            listeners.remove(fn)

    def on_event(self, fn: Handler | None) -> Handler | None:
        """fn(line) for every line that no named event covers."""
        self._raw_listener = fn
        return fn

    def _deliver(self, event: str, *args: Any) -> None:
        for fn in list(self._listeners.get(event, ())):
            self._run(fn, *args)

    def emit_to_page(self, event: str, data: Any = None, window: str | None = None) -> None:
        """Pushes an event into the page, where velm.api.on(event, fn) hears
        it; window="*" reaches every window."""
        self.eval("window.__emit(" + w.compact_json({"event": event, "data": data}) + ")", window)

    # --------------------------------------------------------- commands --

    def eval(self, js: str, window: str | None = None) -> None:
        """Runs a script in the main window, another window or "*" (all)."""
        head = "EVAL " if window in (None, "main") else "EVAL@" + word(window, "window id") + " "
        self._write(head + escape(js))

    async def get(self, query: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """A system query: "windows", "win", "win:ID", "clipboard", "mouse",
        "screens", "fgscreen", "idle", "battery", "frontmost", "traypos",
        "item:ID", ... Answers the parsed JSON (None for an unknown word)."""
        q = plain(query, "query")
        return await self._query(f"GET {q}", lambda rid: f"GET {rid} {q}", timeout)

    def notify(self, id: str = "", title: str = "", body: str = "", subtitle: str = "",
               sound: bool = False, actions: Sequence[dict] | None = None) -> None:
        """A desktop notification; clicks come back as "notification_click"
        and "notification_action" events carrying `id`. actions: [{"id":
        "open", "title": "Open"}, {"id": "answer", "title": "Reply",
        "reply": True, "placeholder": "..."}]."""
        def f(v: str, what: str) -> str:
            return plain(v, f"notification {what}")
        acts = escape(w.compact_json(list(actions))) if actions else ""
        self._write("NOTIFY " + fields(f(id, "id"), f(title, "title"), f(body, "body"), f(subtitle, "subtitle"),
                                       flag(sound), acts))

    async def keystroke(self, combination: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """Types a key combination ("ctrl+s") into the focused window."""
        c = plain(combination, "key combination")
        return await self._query("KEYSTROKE", lambda rid: f"KEYSTROKE {rid} {c}", timeout)

    async def sound(self, name: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """Plays a sound file or a sound name; no name: the default beep."""
        return await self._query("SOUND", lambda rid: f"SOUND {rid} {escape(name)}" if name else f"SOUND {rid}", timeout)

    async def auth(self, reason: str = "", timeout: float | None = None) -> Any:
        """Asks the user to prove who they are; waits for them (no time-out
        unless given)."""
        return await self._query("AUTH", lambda rid: f"AUTH {rid} {escape(reason)}" if reason else f"AUTH {rid}", timeout)

    async def pdf(self, path: str, window: str | None = None, timeout: float | None = 60.0) -> Any:
        """Saves the window's page as a PDF file."""
        if window in (None, "main"):
            return await self._query("PDF", lambda rid: f"PDF {rid} {escape(path)}", timeout)
        win = word(window, "window id")
        return await self._query("PDF@", lambda rid: f"PDF@{win} {rid} {escape(path)}", timeout)

    async def capture(self, screen: int = 0, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """A screenshot of one screen as a PNG file: {"ok", "path", "width", "height"}."""
        return await self._query("CAPTURE", lambda rid: f"CAPTURE {rid} {int(screen)}", timeout)

    async def thumbnail(self, path: str, size: int | None = None, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        arg = escape(path) + ("" if size is None else "\t" + str(int(size)))
        return await self._query("THUMB", lambda rid: f"THUMB {rid} {arg}", timeout)

    def drag_out(self, paths: Sequence[str], window: str | None = None) -> None:
        """Drags files out of the app; send it while the mouse button is down."""
        head = "DRAGOUT " if window in (None, "main") else "DRAGOUT@" + word(window, "window id") + " "
        self._write(head + fields("", "", *(escape(p) for p in paths if p)))

    def print(self, window: str | None = None) -> None:
        self._write("PRINT" if window in (None, "main") else "PRINT@" + word(window, "window id"))

    def reload(self) -> None:
        self._write("RELOAD")

    def pipe_lock(self, path: str) -> None:
        """Makes the socket at `path` reachable by this user only."""
        self._write("PIPELOCK " + plain(path, "path", tab=True))

    # Commands this platform does not have: the launcher answers at once.
    async def _unsupported(self, word_: str, arg: str, timeout: float | None) -> Any:
        a = plain(arg, "argument", tab=True)
        return await self._query(word_, lambda rid: f"{word_} {rid} {a}".rstrip(" "), timeout)

    async def osa(self, script: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._unsupported("OSA", script, timeout)

    async def ocr(self, arg: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._unsupported("OCR", arg, timeout)

    async def record(self, arg: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._unsupported("RECORD", arg, timeout)

    async def window_controls(self, arg: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._unsupported("WINCTRL", arg, timeout)

    async def pick_color(self, arg: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._unsupported("PICKCOLOR", arg, timeout)

    async def spotlight(self, arg: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._unsupported("SPOTLIGHT", arg, timeout)

    async def ai(self, operation: str, text: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        op = word(operation, "operation")
        t = plain(text, "text", tab=True)
        return await self._query(f"AI {op}", lambda rid: f"AI {op} {rid} {t}".rstrip(" "), timeout)


def _checked(reply: Any, what: str) -> Any:
    """A reply of {"ok": false, ...} raised as a VelmorError."""
    if isinstance(reply, dict) and reply.get("ok") is False:
        raise VelmorError(f"{what} failed: {reply.get('error') or reply.get('message') or 'refused'}")
    return reply


def _status(reply: Any) -> Any:
    return reply.get("status") if isinstance(reply, dict) else reply


class _Part:
    def __init__(self, app: App):
        self._app = app


class _Windows(_Part):
    def open(self, id: str, url: str = "", title: str = "", size: Sequence[int] | str | None = None, *,
             frame: bool = True, transparent: bool = False, square_corners: bool = False,
             x: int | None = None, y: int | None = None, menu_bar: bool = True, owner: str = "") -> None:
        """Opens a secondary window on a file path or an http(s) URL (or
        shows it again when `id` is open already)."""
        win = word(id, "window id")
        if win == "main":
            raise ValueError("the main window exists already")
        if (x is None) != (y is None):
            raise ValueError("give both x and y, or neither")
        f = [""] * 15
        f[0] = win
        f[1] = plain(url, "url")
        f[2] = plain(title, "title")
        f[3] = "" if size is None else _size_text(size)
        f[4] = "" if frame else "0"
        f[6] = "1" if transparent else ""
        f[8] = "1" if square_corners else ""
        if x is not None:
            f[10], f[11] = str(int(x)), str(int(y))
        f[12] = "" if menu_bar else "0"
        f[14] = word(owner, "owner") if owner else ""
        self._app._write("WINOPEN " + fields(*f).rstrip("\t"))

    def close(self, id: str) -> None:
        self._app._write("WINCLOSE " + word(id, "window id"))

    def op(self, operation: str, window: str | None = None) -> None:
        """A window operation: "show", "hide", "center", "minimize",
        "restore", "zoom", "fullscreen 1", "ontop 1", "pos X Y", "minsize WxH",
        "geom 1", ... (see the reference)."""
        head = "WINOP " if window in (None, "main") else "WINOP@" + word(window, "window id") + " "
        self._app._write(head + plain(operation, "operation"))

    def title(self, text: str, window: str | None = None) -> None:
        head = "TITLE " if window in (None, "main") else "TITLE@" + word(window, "window id") + " "
        self._app._write(head + plain(text, "title", tab=True))

    def size(self, width: int, height: int, window: str | None = None) -> None:
        head = "SIZE " if window in (None, "main") else "SIZE@" + word(window, "window id") + " "
        self._app._write(f"{head}{int(width)} {int(height)}")

    def chrome(self, window: str | None = None, *, frame: bool | None = None, controls: str = "",
               transparent: bool | None = None, backdrop: str = "",
               square_corners: bool | None = None, menu_bar: bool | None = None) -> None:
        """Changes the window's chrome; options left out stay as they are."""
        def b(v: bool | None) -> str:
            return "" if v is None else flag(v)
        f = [b(frame), plain(controls, "controls"), b(transparent), plain(backdrop, "backdrop"),
             b(square_corners), "", b(menu_bar)]
        head = "CHROME " if window in (None, "main") else "CHROME@" + word(window, "window id") + " "
        self._app._write(head + fields(*f))

    def drag(self, window: str | None = None) -> None:
        """Starts moving the window with the pointer (from a mouse-down)."""
        self._app._write("DRAGWIN" if window in (None, "main") else "DRAGWIN@" + word(window, "window id"))

    def resize(self, edge: str, window: str | None = None) -> None:
        """Starts resizing from an edge: n, s, e, w, ne, nw, se, sw."""
        head = "RESIZEWIN " if window in (None, "main") else "RESIZEWIN@" + word(window, "window id") + " "
        self._app._write(head + word(edge, "edge"))

    async def list(self, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._app.get("windows", timeout)

    async def state(self, window: str | None = None, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._app.get("win" if window in (None, "main") else "win:" + word(window, "window id"), timeout)


class _Menu(_Part):
    def set(self, menus: Sequence[dict], window: str | None = None) -> None:
        """Installs a menu bar: [{"title": "File", "items": [{"id": "save",
        "label": "Save", "key": "ctrl+s"}, "-", {"role": "quit"}]}, ...].
        Chosen items arrive as "menu" events with the item id."""
        self._app._write("\n".join(w.menu_lines(menus, window)))

    def reset(self, window: str) -> None:
        """Drops a window's own menu; it shows the app menu again."""
        self._app._write("MENURESET@" + word(window, "window id"))

    def update(self, id: str, label: str | None = None, checked: bool | None = None,
               enabled: bool | None = None, window: str | None = None) -> None:
        """Patches one item; what is left out stays as it is."""
        def b(v: bool | None) -> str:
            return "" if v is None else flag(v)
        f = fields(plain(id, "item id"), plain(label or "", "label"), b(checked), b(enabled))
        head = "MENUUPD " if window is None else "MENUUPD@" + word(window, "window id") + " "
        self._app._write(head + f)

    async def item(self, id: str, window: str | None = None, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """{"exists", "label", "checked", "enabled"} of a menu item."""
        i = plain(id, "item id")
        q = f"item:{i}" if window is None else f"item@{word(window, 'window id')}:{i}"
        return await self._app.get(q, timeout)


class _Tray(_Part):
    def set(self, items: Sequence[Any] = (), *, title: str = "", icon: str = "", tooltip: str = "",
            primary_action: bool = False) -> None:
        """Shows the tray icon with a menu; a click on the icon arrives as
        "tray_click", chosen items as "tray_menu". icon: an image file, or
        "emoji:" and the characters to draw."""
        def f(v: str, what: str) -> str:
            return plain(v, f"tray {what}")
        header = fields(f(title, "title"), f(icon, "icon"), "", f(tooltip, "tooltip"), "1" if primary_action else "")
        self._app._write("\n".join(["TRAYBEGIN " + header, *w.menu_item_lines(items), "TRAYEND"]))

    def remove(self) -> None:
        self._app._write("TRAYREMOVE")

    async def position(self, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._app.get("traypos", timeout)


class _ContextMenu(_Part):
    def set(self, items: Sequence[Any]) -> None:
        """Replaces the page's context menu; chosen items arrive as "context_menu"."""
        self._app._write("\n".join(["CTXBEGIN", *w.menu_item_lines(items), "CTXEND"]))

    def clear(self) -> None:
        self._app._write("CTXCLEAR")

    def suppress(self, on: bool = True) -> None:
        self._app._write("CTXSUPPRESS " + flag(on))


class _Clipboard(_Part):
    async def read(self, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """What the clipboard holds: {"kind", "text", "html", "paths", ...}."""
        return await self._app.get("clipboard", timeout)

    async def count(self, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        answer = await self._app.get("clipboard:count", timeout)
        return answer.get("changeCount") if isinstance(answer, dict) else answer

    def write(self, text: str = "", html: str = "", image: str = "", fallback: str = "",
              paths: Sequence[str] = ()) -> None:
        """Replaces the clipboard. image: base64 PNG data."""
        self._app._write("CLIPWRITE " + fields(escape(text), escape(html), escape(image), escape(fallback),
                                               *(escape(p) for p in paths if p)))

    def watch(self, interval_ms: int) -> None:
        """Reports changes as "clipboard_change" events; 0 stops."""
        self._app._write(f"CLIPWATCH {int(interval_ms)}")


class _Dialog(_Part):
    # A dialog waits for the user: no time-out unless one is given.
    async def _dlg(self, kind: str, args: Sequence[str], timeout: float | None) -> Any:
        text = fields(kind, *(plain(a, "dialog text") for a in args))
        return await self._app._query("DLG " + kind, lambda rid: f"DLG {rid} {text}", timeout, settled=True)

    async def alert(self, message: str, detail: str = "", ok: str = "", timeout: float | None = None) -> Any:
        return await self._dlg("alert", (message, detail, ok), timeout)

    async def confirm(self, message: str, detail: str = "", ok: str = "", cancel: str = "",
                      timeout: float | None = None) -> Any:
        return await self._dlg("confirm", (message, detail, ok, cancel), timeout)

    async def prompt(self, message: str, value: str = "", ok: str = "", cancel: str = "",
                     timeout: float | None = None) -> Any:
        """The entered text, or None when cancelled."""
        return await self._dlg("prompt", (message, value, ok, cancel), timeout)

    async def open(self, types: Sequence[str] = (), timeout: float | None = None) -> Any:
        """types: extensions without dots, e.g. ["md", "txt"]. A path or None."""
        return await self._dlg("open", (",".join(types),), timeout)

    async def open_many(self, types: Sequence[str] = (), timeout: float | None = None) -> Any:
        return await self._dlg("openmulti", (",".join(types),), timeout)

    async def save(self, types: Sequence[str] = (), name: str = "", timeout: float | None = None) -> Any:
        return await self._dlg("save", (",".join(types), name), timeout)

    async def folder(self, timeout: float | None = None) -> Any:
        return await self._dlg("dir", (), timeout)


class _Secret(_Part):
    async def _op(self, op: str, values: Sequence[str], timeout: float | None) -> Any:
        arg = fields(op, *(escape(v) for v in values))
        reply = await self._app._query("SECRET " + op, lambda rid: f"SECRET {rid} {arg}", timeout)
        return _checked(reply, "SECRET " + op)

    async def get(self, service: str, key: str, timeout: float | None = DEFAULT_TIMEOUT) -> str | None:
        """The stored secret, or None when there is none."""
        return (await self._op("get", (service, key), timeout)).get("value")

    async def set(self, service: str, key: str, secret: str, timeout: float | None = DEFAULT_TIMEOUT) -> None:
        await self._op("set", (service, key, secret), timeout)

    async def delete(self, service: str, key: str, timeout: float | None = DEFAULT_TIMEOUT) -> None:
        await self._op("del", (service, key), timeout)


class _Cookies(_Part):
    async def _op(self, f: Sequence[str], timeout: float | None) -> Any:
        arg = fields(f[0], *(escape(x) for x in f[1:]))
        reply = await self._app._query("COOKIES " + f[0], lambda rid: f"COOKIES {rid} {arg}", timeout)
        return _checked(reply, "COOKIES " + f[0])

    async def get(self, url: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> list:
        """The main page's cookies for `url` (all of them for "")."""
        return (await self._op(("get", url), timeout)).get("cookies", [])

    async def set(self, name: str, value: str = "", domain: str = "", path: str = "", expires: int | None = None,
                  secure: bool = False, http_only: bool = False, same_site: str = "",
                  timeout: float | None = DEFAULT_TIMEOUT) -> None:
        """expires: milliseconds since 1970 (None: a session cookie)."""
        f = ("set", name, value, domain, path, "" if expires is None else str(int(expires)),
             flag(secure), flag(http_only), same_site)
        await self._op(f, timeout)

    async def delete(self, name: str, domain: str = "", path: str = "", timeout: float | None = DEFAULT_TIMEOUT) -> int:
        """How many cookies were removed."""
        return (await self._op(("delete", name, domain, path), timeout)).get("removed", 0)


class _Hotkey(_Part):
    async def register(self, name: str, combination: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """A global hotkey; presses arrive as "hotkey" events with the name."""
        arg = fields(plain(name, "hotkey name"), plain(combination, "key combination"))
        return await self._app._query("HKREG", lambda rid: f"HKREG {rid} {arg}", timeout)

    def unregister(self, name: str) -> None:
        self._app._write("HKUNREG " + plain(name, "hotkey name", tab=True))


class _Shell(_Part):
    async def _op(self, op: str, target: str, timeout: float | None) -> Any:
        arg = fields(op, escape(target))
        return await self._app._query("SHELL " + op, lambda rid: f"SHELL {rid} {arg}", timeout)

    async def open(self, target: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """Opens a file or URL with the desktop's default application."""
        return await self._op("open", target, timeout)

    async def reveal(self, path: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._op("reveal", path, timeout)

    async def trash(self, path: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._op("trash", path, timeout)


class _Power(_Part):
    async def keep_awake(self, display: bool = False, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """Keeps the system (and with display, the screen) awake until release()."""
        arg = "on\t1" if display else "on"
        return await self._app._query("POWER on", lambda rid: f"POWER {rid} {arg}", timeout)

    async def release(self, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._app._query("POWER off", lambda rid: f"POWER {rid} off", timeout)


class _Login(_Part):
    async def _op(self, op: str, start_path: str, timeout: float | None) -> Any:
        arg = fields(op, escape(start_path))
        return _status(await self._app._query("LOGIN " + op, lambda rid: f"LOGIN {rid} {arg}", timeout))

    async def get(self, start_path: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """"enabled", "disabled" or "unsupported"."""
        return await self._op("get", start_path, timeout)

    async def enable(self, start_path: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._op("set 1", start_path, timeout)

    async def disable(self, start_path: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._op("set 0", start_path, timeout)


class _Speech(_Part):
    async def voices(self, timeout: float | None = DEFAULT_TIMEOUT) -> list:
        reply = await self._app._query("VOICES", lambda rid: f"VOICES {rid}", timeout)
        return _checked(reply, "VOICES").get("voices", [])

    async def say(self, text: str, voice: str = "", rate: int | None = None, timeout: float | None = None) -> bool:
        """True when the text was spoken to the end, False when cut off.
        Speech takes as long as it takes: no time-out unless given."""
        arg = fields(escape(text), escape(voice), "" if rate is None else str(int(rate)))
        reply = await self._app._query("SAY", lambda rid: f"SAY {rid} {arg}", timeout)
        if isinstance(reply, dict) and reply.get("error"):
            raise VelmorError(f"SAY failed: {reply['error']}")
        return bool(isinstance(reply, dict) and reply.get("ok"))

    def stop(self) -> None:
        self._app._write("SAYSTOP")


class _Permission(_Part):
    async def check(self, name: str, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        n = plain(name, "permission")
        return _status(await self._app._query("PERMCHK", lambda rid: f"PERMCHK {rid} {n}", timeout))

    async def request(self, name: str, timeout: float | None = None) -> Any:
        n = plain(name, "permission")
        return _status(await self._app._query("PERMREQ", lambda rid: f"PERMREQ {rid} {n}", timeout))


class _AudioTap(_Part):
    async def start(self, scope: str = "system", interval: int = 80,
                    timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """Starts capturing what the system plays ("system" or "app");
        samples arrive as "audio" events every `interval` ms."""
        arg = fields(plain(scope, "scope"), "0", str(int(interval)))
        reply = await self._app._query("AUDIOTAP", lambda rid: f"AUDIOTAP {rid} {arg}", timeout)
        return _checked(reply, "AUDIOTAP")

    def stop(self) -> None:
        self._app._write("AUDIOTAP STOP")


class _Find(_Part):
    async def text(self, term: str, forward: bool = True, match_case: bool = False,
                   timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        """Finds text in the main window's page."""
        arg = fields(plain(term, "search text"), flag(forward), flag(match_case))
        return await self._app._query("FIND", lambda rid: f"FIND {rid} {arg}", timeout, settled=True)

    async def stop(self, timeout: float | None = DEFAULT_TIMEOUT) -> Any:
        return await self._app._query("STOPFIND", lambda rid: f"STOPFIND {rid}", timeout, settled=True)


class _Taskbar(_Part):
    def badge(self, text: str = "") -> None:
        """A badge on the app's launcher entry; "" removes it."""
        self._app._write("BADGE " + escape(text) if text else "BADGE")

    def progress(self, value: float | None = None) -> None:
        """0..1 shows progress; None removes it."""
        self._app._write("PROGRESS " + (repr(float(value)) if value is not None else "-1"))

    def attention(self, count: int = 1) -> None:
        self._app._write(f"ATTENTION {int(count)}")

    def icon(self, path: str = "") -> None:
        """The windows' icon from an image file; "" restores the default."""
        self._app._write("APPICON " + escape(path) if path else "APPICON")


class _Protocol(asyncio.Protocol):
    """Cuts the byte stream into lines; no limit on a line's length."""

    def __init__(self, app: App):
        self.app = app
        self.first_line: asyncio.Future = asyncio.get_running_loop().create_future()
        self.buf = bytearray()

    def data_received(self, data: bytes) -> None:
        nl = data.find(b"\n")
        if nl < 0:
            # Part of a long line: keep it; only this chunk is searched.
            self.buf += data
            return
        if self.buf:
            self.buf += data[:nl]
            line = bytes(self.buf)
            self.buf.clear()
            self._line(line)
        else:
            self._line(data[:nl])
        start = nl + 1
        while True:
            nl = data.find(b"\n", start)
            if nl < 0:
                break
            self._line(data[start:nl])
            start = nl + 1
        if start < len(data):
            self.buf += data[start:]

    def _line(self, raw: bytes) -> None:
        line = raw.decode("utf-8", "replace")
        if not self.first_line.done():
            self.first_line.set_result(line)
            return
        try:
            self.app._on_line(line)
        except Exception:
            log.exception("velmor: cannot handle %r", line[:80])

    def connection_lost(self, exc: Exception | None) -> None:
        if not self.first_line.done():
            self.first_line.set_exception(VelmorError("the launcher closed the connection"))
        self.app._on_eof()
