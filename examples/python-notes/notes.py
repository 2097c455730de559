"""Notes: a small velmor application with its backend in Python.

The page lists, edits and saves notes; the backend keeps them in a JSON file
and adds a second window, a menu with accelerators, a tray icon, a
notification on save, the clipboard, and asks before any navigation.

    python3 examples/python-notes/notes.py
"""

import asyncio
import json
import os
import secrets
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
# The page is the one the Node example shows too.
PAGE = HERE.parent / "notes-page"
ROOT = HERE.parent.parent

try:
    import velmor
except ImportError:  # run from a checkout without `pip install ./sdk/python`
    sys.path.insert(0, str(ROOT / "sdk" / "python"))
    import velmor

DATA = Path(os.environ.get("XDG_DATA_HOME") or Path.home() / ".local" / "share")
FILE = Path(os.environ.get("NOTES_FILE") or DATA / "velmor-python-notes" / "notes.json")


def load() -> list[dict]:
    try:
        notes = json.loads(FILE.read_text(encoding="utf-8"))
        return notes if isinstance(notes, list) else []
    except (OSError, ValueError):
        return []


def store(notes: list[dict]) -> None:
    FILE.parent.mkdir(parents=True, exist_ok=True)
    # A new file moved over the old one: a crash never leaves half a list.
    tmp = FILE.with_name(f"{FILE.name}.{os.getpid()}.tmp")
    tmp.write_text(json.dumps(notes, indent=2, ensure_ascii=False), encoding="utf-8")
    tmp.replace(FILE)


def launcher() -> str | None:
    """$VELMOR_LAUNCHER, else the one scripts/setup.sh built in a checkout,
    else velmor-launcher on PATH."""
    built = ROOT / "build" / "velmor-launcher"
    return os.environ.get("VELMOR_LAUNCHER") or (str(built) if built.exists() else None)


async def main() -> int:
    notes = load()
    app = velmor.App(str(PAGE / "index.html"), title="Notes", size=(820, 560), version="0.1.0",
                     launcher=launcher())

    def changed() -> None:
        app.emit_to_page("notes-changed", notes, "*")

    @app.handle("notes.list")
    def list_notes(params, info):
        return notes

    @app.handle("notes.save")
    def save(params, info):
        title = str(params.get("title") or "")[:200]
        body = str(params.get("body") or "")
        note = next((n for n in notes if n["id"] == params.get("id")), None)
        if note is None:
            note = {"id": "n" + secrets.token_hex(6)}
            notes.append(note)
        note.update(title=title, body=body, updated=int(time.time() * 1000))
        store(notes)
        changed()
        app.notify(id=note["id"], title="Note saved", body=title or "(untitled)")
        return note

    @app.handle("notes.delete")
    def delete(params, info):
        before = len(notes)
        notes[:] = [n for n in notes if n["id"] != params.get("id")]
        if len(notes) == before:
            raise ValueError("no such note")
        store(notes)
        changed()
        return True

    @app.handle("clip.copy")
    def copy(params, info):
        app.clipboard.write(text=str(params.get("text") or ""))
        return True

    @app.handle("clip.paste")
    async def paste(params, info):
        return (await app.clipboard.read() or {}).get("text") or ""

    def about(params=None, info=None):
        app.window.open("about", str(PAGE / "about.html"), "About Notes", (360, 240))

    app.handle("app.about", about)
    app.handle("app.backend", lambda params, info: "Python")

    # Only the app's own pages load in its windows; web links open in the
    # user's browser.
    @app.on_navigate
    def navigate(url, info):
        return True if url.startswith("file://") else "external"

    @app.on("menu")
    def menu(item):
        if item == "new":
            app.emit_to_page("new-note")
        elif item == "save":
            app.emit_to_page("save")
        elif item == "about":
            about()
        elif item == "quit":
            app.quit()

    @app.on("tray_menu")
    def tray(item):
        if item == "show":
            app.window.op("show")
        elif item == "quit":
            app.quit()

    app.on("tray_click", lambda: app.window.op("show"))

    await app.start()
    app.menu.set([
        {"title": "File", "items": [
            {"id": "new", "label": "New note", "key": "ctrl+n"},
            {"id": "save", "label": "Save", "key": "ctrl+s"},
            "-",
            {"id": "quit", "label": "Quit", "key": "ctrl+q"},
        ]},
        {"role": "edit", "items": [{"role": "undo"}, {"role": "redo"}, "-",
                                   {"role": "cut"}, {"role": "copy"}, {"role": "paste"}]},
        {"title": "Help", "items": [{"id": "about", "label": "About Notes"}]},
    ])
    app.tray.set([{"id": "show", "label": "Show Notes"}, "-", {"id": "quit", "label": "Quit"}],
                 title="Notes", icon="emoji:\U0001F4DD", tooltip="Notes")
    try:
        return await app.wait_closed()
    finally:
        await app.close()


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
