// Notes: a small velmor application with its backend in Node.
//
// The page lists, edits and saves notes; the backend keeps them in a JSON
// file and adds a second window, a menu with accelerators, a tray icon, a
// notification on save, the clipboard, and asks before any navigation.
//
//   npm --prefix examples/node-notes start
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { App } from 'velmor';

const here = path.dirname(fileURLToPath(import.meta.url));
// The page is the one the Python example shows too.
const page = path.join(here, '..', 'notes-page');
const dataDir = process.env.XDG_DATA_HOME || path.join(os.homedir(), '.local', 'share');
const file = process.env.NOTES_FILE || path.join(dataDir, 'velmor-node-notes', 'notes.json');

// In a checkout, the launcher built by scripts/setup.sh.
const built = path.join(here, '..', '..', 'build', 'velmor-launcher');
const launcher = process.env.VELMOR_LAUNCHER || (fs.existsSync(built) ? built : undefined);

/** @typedef {{id: string, title: string, body: string, updated: number}} Note */

/** @returns {Note[]} */
function load() {
  try {
    const notes = JSON.parse(fs.readFileSync(file, 'utf8'));
    return Array.isArray(notes) ? notes : [];
  } catch {
    return [];
  }
}

/** @param {Note[]} notes */
function store(notes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  // A new file moved over the old one: a crash never leaves half a list.
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify(notes, null, 2));
  fs.renameSync(tmp, file);
}

let notes = load();

const app = new App(path.join(page, 'index.html'), { title: 'Notes', size: [820, 560], version: '0.1.0', launcher });

const changed = () => app.emitToPage('notes-changed', notes, '*');

app.handle('notes.list', () => notes);

app.handle('notes.save', (/** @type {{id?: string|null, title?: string, body?: string}} */ p) => {
  const title = String(p.title ?? '').slice(0, 200);
  const body = String(p.body ?? '');
  let note = notes.find((n) => n.id === p.id);
  if (note) {
    Object.assign(note, { title, body, updated: Date.now() });
  } else {
    note = { id: `n${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`, title, body, updated: Date.now() };
    notes.push(note);
  }
  store(notes);
  changed();
  app.notify({ id: note.id, title: 'Note saved', body: note.title || '(untitled)' });
  return note;
});

app.handle('notes.delete', (/** @type {{id: string}} */ p) => {
  const before = notes.length;
  notes = notes.filter((n) => n.id !== p.id);
  if (notes.length === before) throw new Error('no such note');
  store(notes);
  changed();
  return true;
});

app.handle('clip.copy', (/** @type {{text: string}} */ p) => {
  app.clipboard.write(String(p.text ?? ''));
  return true;
});

app.handle('clip.paste', async () => (await app.clipboard.read()).text ?? '');

const about = () => app.window.open('about', path.join(page, 'about.html'), { title: 'About Notes', size: [360, 240] });
app.handle('app.about', about);
app.handle('app.backend', () => 'Node');

// Only the app's own pages load in its windows; web links open in the
// user's browser, and links to other applications go nowhere.
app.onNavigate((url) => (url.startsWith('file://') ? 'allow' : /^https?:\/\//.test(url) ? 'external' : 'deny'));

app.on('menu', (item) => {
  if (item === 'new') app.emitToPage('new-note');
  else if (item === 'save') app.emitToPage('save');
  else if (item === 'about') about();
  else if (item === 'quit') app.quit();
});

app.on('tray_menu', (item) => {
  if (item === 'show') app.window.op('show');
  else if (item === 'quit') app.quit();
});
app.on('tray_click', () => app.window.op('show'));

await app.start();

app.menu.set([
  {
    title: 'File',
    items: [
      { id: 'new', label: 'New note', key: 'ctrl+n' },
      { id: 'save', label: 'Save', key: 'ctrl+s' },
      '-',
      { id: 'quit', label: 'Quit', key: 'ctrl+q' },
    ],
  },
  { role: 'edit', items: [{ role: 'undo' }, { role: 'redo' }, '-', { role: 'cut' }, { role: 'copy' }, { role: 'paste' }] },
  { title: 'Help', items: [{ id: 'about', label: 'About Notes' }] },
]);

app.tray.set({
  title: 'Notes',
  icon: 'emoji:\u{1F4DD}',
  tooltip: 'Notes',
  items: [{ id: 'show', label: 'Show Notes' }, '-', { id: 'quit', label: 'Quit' }],
});

process.exitCode = (await app.waitClosed()) ?? 1;
