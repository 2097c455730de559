"""The wire's text rules: building command fields and reading event lines.

Pure functions only; nothing here touches a socket or the event loop.
"""

from __future__ import annotations

import base64
import json
import re
from typing import Any, Iterable

_ESCAPES = str.maketrans({"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"})
_UNESCAPES = {"n": "\n", "t": "\t", "r": "\r"}


def escape(text: str) -> str:
    """Escapes a value for a field the launcher unescapes (backslash, TAB,
    line feed and carriage return become two-character escapes)."""
    return str(text).translate(_ESCAPES)


def unescape(text: str) -> str:
    """The launcher's own escaping, undone (used for NOTIFYACTION replies)."""
    if "\\" not in text:
        return text
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "\\" and i + 1 < n:
            nxt = text[i + 1]
            out.append(_UNESCAPES.get(nxt, nxt))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def plain(value: Any, what: str, *, tab: bool = False, space: bool = True) -> str:
    """A value for a field the launcher takes as it is: it cannot carry a
    line break, nor a TAB where TABs separate fields, nor a space where a
    space ends the word. Raises ValueError instead of sending a line the
    launcher would cut differently."""
    s = "" if value is None else str(value)
    bad = "\n\r" + ("" if tab else "\t") + ("" if space else " ")
    for c in bad:
        if c in s:
            raise ValueError(f"{what} cannot contain {c!r}: {s[:40]!r}")
    return s


def word(value: Any, what: str) -> str:
    """A non-empty id or token: no spaces, TABs or line breaks."""
    s = plain(value, what, space=False)
    if not s:
        raise ValueError(f"{what} cannot be empty")
    return s


def fields(*values: str) -> str:
    return "\t".join(values)


def flag(value: bool) -> str:
    return "1" if value else "0"


# One encoder for every reply: json.dumps with options builds a new one per call.
_ENCODER = json.JSONEncoder(separators=(",", ":"), ensure_ascii=False, allow_nan=False)
# Half of a surrogate pair on its own, as json.loads gives for a page's string
# cut inside a pair; UTF-8 cannot carry it.
_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def compact_json(value: Any) -> str:
    """One line of compact JSON (strict: NaN and infinities raise). A lone
    surrogate is written as its \\u escape, as the page's JSON.stringify
    writes it, so a string read from a page goes back unchanged."""
    if value is None:
        return "null"
    text = _ENCODER.encode(value)
    if _LONE_SURROGATE.search(text):
        text = _LONE_SURROGATE.sub(lambda m: "\\u%04x" % ord(m.group()), text)
    return text


def origin_of(url: str) -> str:
    """The origin the launcher reports for a page at `url`: the lower-cased
    scheme, "://" and the host with a default port removed; "file://" for
    files; "null" without "://"."""
    if "://" not in url:
        return "null"
    scheme, rest = url.split("://", 1)
    scheme = scheme.lower()
    if scheme == "file":
        return "file://"
    host = rest
    for stop in "/?#":
        k = host.find(stop)
        if k >= 0:
            host = host[:k]
    colon = host.rfind(":")
    if colon >= 0 and "]" not in host[colon:]:
        port = host[colon + 1:]
        if port == "0" or (scheme, port) in (("http", "80"), ("https", "443")):
            host = host[:colon]
    return f"{scheme}://{host}"


def page_origin(page: str) -> str:
    """The origin of the app's own page: a URL as it is, a path is a file."""
    if page.startswith(("http://", "https://")):
        return origin_of(page)
    return "file://"


# ---------------------------------------------------------------- menus --

def menu_item_lines(items: Iterable[Any]) -> list[str]:
    """The ITEM/SEP/ROLEITEM/SUB lines of a menu, tray or context block.

    An item is "-" (a separator), {"role": "copy"}, {"label": ..., "items":
    [...]} (a submenu; "id" optional), or {"id": ..., "label": ..., "key":
    "ctrl+s" (lower case: an upper-case letter adds Shift), "checked": bool,
    "disabled": bool}."""
    lines: list[str] = []
    for item in items:
        if item == "-" or item is None:
            lines.append("SEP")
            continue
        if not isinstance(item, dict):
            raise TypeError(f"a menu item is a dict or '-', not {item!r}")
        if "role" in item and "id" not in item and "items" not in item:
            lines.append("ROLEITEM " + plain(item["role"], "menu role"))
            continue
        label = plain(item.get("label", ""), "menu label")
        if "items" in item:
            sub_id = plain(item.get("id") or label, "submenu id")
            lines.append("SUB " + fields(sub_id, label))
            lines.extend(menu_item_lines(item["items"]))
            lines.append("SUBEND")
            continue
        item_id = plain(item.get("id", ""), "menu item id")
        if not item_id:
            raise ValueError(f"menu item without an id: {item!r}")
        flags = ("c" if item.get("checked") else "") + ("d" if item.get("disabled") else "")
        lines.append("ITEM " + fields(item_id, label or item_id, plain(item.get("key", ""), "menu key"), flags))
    return lines


def menu_lines(menus: Iterable[Any], window: str | None = None) -> list[str]:
    """A whole menu bar: [{"title": "File", "items": [...]}, {"role": "help", "items": [...]}]."""
    lines = ["MENUBEGIN" if window is None else "MENUBEGIN@" + word(window, "window id")]
    for menu in menus:
        if "title" in menu:
            lines.append("MENU " + plain(menu["title"], "menu title"))
        else:
            lines.append("MENUROLE " + plain(menu.get("role", ""), "menu role"))
        lines.extend(menu_item_lines(menu.get("items", ())))
    lines.append("MENUEND")
    return lines


# --------------------------------------------------------------- events --

def parse_page_call(params: str) -> tuple[str, Any, str]:
    """(method, params, origin) of a CALL's parameter array. The origin is
    the last element: the launcher appends it after whatever the page sent."""
    outer = json.loads(params)
    if not isinstance(outer, list) or not outer or not isinstance(outer[0], str):
        raise ValueError("not a page call")
    payload = json.loads(outer[0])
    if not isinstance(payload, dict) or not isinstance(payload.get("method"), str):
        raise ValueError("not a page call")
    origin = outer[-1] if len(outer) > 1 and isinstance(outer[-1], str) else "null"
    return payload["method"], payload.get("params"), origin


def call_window(call_id: str) -> str:
    """The window a call came from: secondary-window ids are window:number."""
    k = call_id.rfind(":")
    return call_id[:k] if k >= 0 else "main"


def _json_or_text(text: str) -> Any:
    try:
        return json.loads(text)
    except ValueError:
        return text


def parse_event(line: str) -> tuple[str, tuple] | None:
    """The SDK's name and arguments of an event line, or None for a line
    with no name of its own (delivered to on_event as it is)."""
    head, sp, rest = line.partition(" ")
    simple = {
        "MENU": "menu", "TRAY": "tray_menu", "CTX": "context_menu", "HOTKEY": "hotkey",
        "WINGEOM": "window_geometry", "WINCLOSED": "window_closed", "NOTIFYCLICK": "notification_click",
    }
    if sp and head in simple:
        return simple[head], (rest,)
    if line == "TRAYCLICK":
        return "tray_click", ()
    if head == "WINSTATE" and sp:
        win, _, text = rest.partition(" ")
        state = _json_or_text(text)
        return "window_state", ({"window": win, **state} if isinstance(state, dict) else {"window": win},)
    json_events = {"NAV": "navigation", "POPUP": "popup", "DOWNLOAD": "download", "DROP": "drop"}
    if sp and head in json_events:
        return json_events[head], (_json_or_text(rest),)
    if head == "CLIPCHANGE" and sp:
        count, _, own = rest.partition(" ")
        try:
            return "clipboard_change", ({"count": int(count), "self": own == "1"},)
        except ValueError:
            return None
    if head == "SYS" and sp:
        if rest == "screens":
            return "screens_changed", ()
        if rest in ("theme dark", "theme light"):
            return "theme", (rest[6:],)
        if rest in ("sleep", "wake"):
            return rest, ()
        return None
    if head == "NOTIFYACTION" and sp:
        parts = rest.split("\t", 2) + ["", ""]
        return "notification_action", ({"id": parts[0], "action": parts[1], "reply": unescape(parts[2])},)
    if head == "AUDIOTAP" and sp:
        parts = rest.split("\t")
        if len(parts) != 5:
            return None
        try:
            pcm = base64.b64decode(parts[0], validate=True)
            rate, channels, frames, t = (int(p) for p in parts[1:])
        except ValueError:
            return None
        return "audio", ({"pcm": pcm, "sampleRate": rate, "channels": channels, "frames": frames, "time": t},)
    return None


# Every event name app.on() takes, with what its callback gets.
EVENTS = (
    "window_geometry", "window_state", "window_closed", "navigation", "navigation_question", "popup",
    "popup_question", "download", "drop", "menu", "context_menu", "tray_click", "tray_menu", "hotkey",
    "notification_click", "notification_action", "clipboard_change", "screens_changed", "theme",
    "sleep", "wake", "audio", "closed",
)
