// Keeps the reference in docs/ true to the code: every row of the command
// table, every event line the launcher builds, every window.velm function
// and every page event the library subscribes to must be named there. The
// lists are read from the sources, so an addition without documentation
// fails here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadPage, LIBRARY } from '../page/harness.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const read = (rel) => readFileSync(join(ROOT, rel), 'utf8');
const DOCS = {
  protocol: read('docs/protocol.md'),
  pageApi: read('docs/page-api.md'),
  settings: read('docs/settings.md'),
  security: read('docs/security.md'),
};

// C++ sources without their comments (string literals kept).
function stripComments(src) {
  return src.replace(/"(?:\\.|[^"\\\n])*"|\/\/[^\n]*|\/\*[\s\S]*?\*\//g, (m) => (m[0] === '"' ? m : ' '));
}

function cppFiles(dir) {
  const out = [];
  for (const name of readdirSync(join(ROOT, dir))) {
    const rel = join(dir, name);
    if (statSync(join(ROOT, rel)).isDirectory()) out.push(...cppFiles(rel));
    else if (/\.(cpp|h|hh)$/.test(name)) out.push(rel);
  }
  return out.sort();
}

// The leading words of the command table's rows, as a backend writes them
// ("RET", "TITLE@", "AUDIOTAP STOP"): the rows of the command families, each
// in its folder's rows.h.
function commandWords() {
  const words = [];
  for (const rel of cppFiles('native').filter((f) => f.endsWith('/rows.h'))) {
    const rows = stripComments(read(rel));
    for (const m of rows.matchAll(/(?:CommandRow\{|_row\()"([A-Z][A-Z@ ]*)"/g)) words.push(m[1].trim());
  }
  return [...new Set(words)];
}

// Event lines the launcher builds: a literal that starts with an event word
// (capitals, then a space, a brace, a bracket or nothing), where it is sent
// or where a line is put together. "SYS" events keep their second word.
function eventNames() {
  const names = new Set();
  for (const rel of cppFiles('native')) {
    if (rel.endsWith('commands.cpp') || rel.endsWith('commands.h')) continue;
    const src = stripComments(read(rel));
    const builders = [
      /send_event\(\s*\{?\s*"([^"]*)"/g,                              // send_event("X ...") / send_event({"X ", ...})
      /send_event\([^;]*\?\s*"([^"]*)"\s*:\s*"([^"]*)"/g,              // send_event(c ? "A" : "B")
      /std::string\s+(?:out|line)\s*=\s*"([^"]*)"/g,                   // std::string out = "X ";
      /\bline\s*(?:\+?=)\s*"([^"]*)"/g,                                // line = "X "; line += "X ";
      /return\s+"([^"]*)"\s*\+/g,                                      // return "X " + ...
      /word\s*=[^;]*/g,                                                // a word chosen for perform_entry
      /perform_entry\([^;]*"([^"]*)"/g,
    ];
    for (const re of builders) {
      for (const m of src.matchAll(re)) {
        const literals = m.slice(1).filter(Boolean);
        if (literals.length === 0) literals.push(...[...m[0].matchAll(/"([^"]*)"/g)].map((x) => x[1]));
        for (const lit of literals) {
          const ev = /^([A-Z]{3,})(?: (theme|screens|sleep|wake)\b)?(?=$| |\{|\[|\\t)/.exec(lit);
          if (ev) names.add(ev[2] ? `${ev[1]} ${ev[2]}` : ev[1]);
        }
      }
    }
  }
  return [...names].sort();
}

// Every function of window.velm by its path ("win.open"), from the library
// itself, plus the page events its functions subscribe to.
function pageLibrary() {
  const page = loadPage();
  const paths = [];
  (function walk(obj, prefix) {
    for (const key of Object.keys(obj)) {
      const value = obj[key];
      const path = prefix + key;
      if (typeof value === 'function') paths.push(path);
      else if (value !== null && typeof value === 'object' && !(value instanceof Promise)) walk(value, path + '.');
    }
  })(page.velm, '');
  // The library's own code, without its comment lines.
  const src = LIBRARY.split('\n').filter((l) => !l.trim().startsWith('//')).join('\n');
  const events = [...new Set([...src.matchAll(/api\.on\('([^']+)'/g)].map((m) => m[1]))];
  return { paths, events };
}

// The VELMOR_* variables the launcher reads.
function variables() {
  const names = new Set(['VELMOR_DEBUG']);
  for (const rel of cppFiles('native')) {
    const src = stripComments(read(rel));
    for (const m of src.matchAll(/"(VELMOR_[A-Z0-9_]+)"/g)) names.add(m[1]);
  }
  return [...names].sort();
}

// Named in a code span: a backtick, the name, then anything but a letter
// (so `MENU` is not found inside `MENUBEGIN`).
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const codeSpan = (doc, text) => new RegExp('`' + escape(text) + '(?![A-Za-z_])').test(doc);
const missing = (list, has) => list.filter((x) => !has(x));

test('the sources yield the lists the check relies on', () => {
  // A change of the table's or the library's shape must not empty the check.
  assert.ok(commandWords().length >= 60, 'command rows');
  assert.ok(eventNames().length >= 20, 'event names');
  assert.ok(pageLibrary().paths.length >= 150, 'velm functions');
  assert.ok(variables().length >= 10, 'variables');
  for (const known of ['WINOPEN', 'EVAL', 'AUDIOTAP STOP', 'PDF@']) assert.ok(commandWords().includes(known), known);
  for (const known of ['CALL', 'GOT', 'HELLO', 'NAVQ', 'SYS theme', 'MENU', 'CTX', 'TRAY']) {
    assert.ok(eventNames().includes(known), known);
  }
});

test('every command of the table is documented in docs/protocol.md', () => {
  assert.deepEqual(missing(commandWords(), (w) => codeSpan(DOCS.protocol, w)), []);
});

test('every event the launcher sends is documented in docs/protocol.md', () => {
  assert.deepEqual(missing(eventNames(), (e) => codeSpan(DOCS.protocol, e)), []);
});

test('every window.velm function and page event is documented in docs/page-api.md', () => {
  const { paths, events } = pageLibrary();
  assert.deepEqual(missing(paths, (p) => codeSpan(DOCS.pageApi, 'velm.' + p)), []);
  assert.deepEqual(missing(events, (e) => DOCS.pageApi.includes(`\`${e}\``)), []);
});

test('every VELMOR_ variable is documented in docs/settings.md', () => {
  assert.deepEqual(missing(variables(), (v) => codeSpan(DOCS.settings, v)), []);
});

test('the security notes name the origin check', () => {
  assert.ok(/origin/i.test(DOCS.security));
});
