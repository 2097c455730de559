"""The SDK's text rules, checked without a launcher."""

import unittest

from velmor import _wire as w


class Escaping(unittest.TestCase):
    # What the launcher's unescaping must turn back into the original.
    CASES = ["plain", "line\nbreak", "tab\there", "cr\rlf", "back\\slash", "\\n literally", "end\\", "ü ✓ 😀"]

    def test_round_trip(self):
        for text in self.CASES:
            with self.subTest(text=text):
                escaped = w.escape(text)
                self.assertNotIn("\n", escaped)
                self.assertNotIn("\t", escaped)
                self.assertNotIn("\r", escaped)
                self.assertEqual(w.unescape(escaped), text)

    def test_plain_fields_refuse_what_would_cut_the_line(self):
        for value, kwargs in [("a\nb", {}), ("a\rb", {}), ("a\tb", {}), ("a b", {"space": False})]:
            with self.subTest(value=value):
                with self.assertRaises(ValueError):
                    w.plain(value, "field", **kwargs)
        self.assertEqual(w.plain("a\tb", "title", tab=True), "a\tb")
        with self.assertRaises(ValueError):
            w.word("", "id")


class Menus(unittest.TestCase):
    def test_nested_menu_lines(self):
        lines = w.menu_lines([
            {"title": "File", "items": [
                {"id": "save", "label": "Save", "key": "ctrl+s"},
                "-",
                {"label": "Recent", "items": [{"id": "r1", "label": "a.md", "checked": True, "disabled": True}]},
                {"role": "quit"},
            ]},
            {"role": "help", "items": [{"id": "about"}]},
        ], window="w2")
        self.assertEqual(lines, [
            "MENUBEGIN@w2", "MENU File", "ITEM save\tSave\tctrl+s\t", "SEP", "SUB Recent\tRecent",
            "ITEM r1\ta.md\t\tcd", "SUBEND", "ROLEITEM quit", "MENUROLE help", "ITEM about\tabout\t\t", "MENUEND",
        ])

    def test_item_needs_an_id_and_clean_fields(self):
        with self.assertRaises(ValueError):
            w.menu_item_lines([{"label": "No id"}])
        with self.assertRaises(ValueError):
            w.menu_item_lines([{"id": "x", "label": "Tab\tin label"}])


class Events(unittest.TestCase):
    def test_page_call_origin_is_the_last_element(self):
        # A page calling __invoke with extra arguments cannot choose its origin.
        params = '["{\\"method\\":\\"m\\",\\"params\\":[1]}","file://","https://evil.example"]'
        self.assertEqual(w.parse_page_call(params), ("m", [1], "https://evil.example"))
        self.assertEqual(w.parse_page_call('["{\\"method\\":\\"quit\\"}"]'), ("quit", None, "null"))
        for bad in ["", "[]", "{}", '["not json"]', '["[1]","file://"]']:
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                w.parse_page_call(bad)

    def test_event_lines(self):
        table = {
            "MENU save": ("menu", ("save",)),
            "TRAYCLICK": ("tray_click", ()),
            "WINSTATE w2 {\"focused\":true}": ("window_state", ({"window": "w2", "focused": True},)),
            "WINCLOSED w2": ("window_closed", ("w2",)),
            "CLIPCHANGE 7 1": ("clipboard_change", ({"count": 7, "self": True},)),
            "SYS theme dark": ("theme", ("dark",)),
            "SYS screens": ("screens_changed", ()),
            "NOTIFYACTION n1\treply\tsee\\nyou\\\\": ("notification_action", ({"id": "n1", "action": "reply", "reply": "see\nyou\\"},)),
            "TRAY quit": ("tray_menu", ("quit",)),
            "AUDIOTAP AAD/fw==\t48000\t2\t1\t99": ("audio", ({"pcm": b"\x00\x00\xff\x7f", "sampleRate": 48000, "channels": 2, "frames": 1, "time": 99},)),
            "DROP [\"/a b\"]": ("drop", (["/a b"],)),
        }
        for line, want in table.items():
            with self.subTest(line=line):
                self.assertEqual(w.parse_event(line), want)
        for line in ["FOO bar", "CLIPCHANGE x 1", "SYS other", "MENU", "AUDIOTAP !!\t1\t1\t1\t1"]:
            with self.subTest(line=line):
                self.assertIsNone(w.parse_event(line))

    def test_escaped_and_lone_surrogate_strings_read_and_go_back(self):
        # A page's string cut inside a surrogate pair arrives as an escape of
        # the half; the answer carries it back as the same escape, on a line
        # that is UTF-8. \u escapes of other text read as that text.
        _, params, _ = w.parse_page_call(r'["{\"method\":\"m\",\"params\":[\"\\ud83d\",\"R\\u00e9\"]}","file://"]')
        self.assertEqual(params, ["\ud83d", "R\u00e9"])
        text = w.compact_json({"echo": params})
        self.assertEqual(text, '{"echo":["\\ud83d","R\u00e9"]}')
        text.encode("utf-8")
        self.assertEqual(w.compact_json("\U0001F600"), '"\U0001F600"')  # a proper pair is written as UTF-8

    def test_origins(self):
        table = {
            "https://Example.com:443/x": "https://Example.com",
            "HTTP://h:80": "http://h",
            "http://h:8080/p?q": "http://h:8080",
            "https://[::1]/": "https://[::1]",
            "file:///tmp/a.html": "file://",
            "about:blank": "null",
        }
        for url, origin in table.items():
            with self.subTest(url=url):
                self.assertEqual(w.origin_of(url), origin)
        self.assertEqual(w.page_origin("/tmp/index.html"), "file://")
        self.assertEqual(w.page_origin("http://127.0.0.1:8000/"), "http://127.0.0.1:8000")


if __name__ == "__main__":
    unittest.main()
