// The Node SDK against the real launcher (VELMOR_LAUNCHER), inside
// tests/session.sh: page calls, origins, navigation approval, the commands'
// fields, time-outs and start-up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { App, CallError, VelmorError, VelmorTimeout } from '../../sdk/node/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const callsPage = path.join(here, 'pages', 'calls.html');
const launcher = process.env.VELMOR_LAUNCHER;
const needsLauncher = { skip: launcher ? false : 'VELMOR_LAUNCHER is not set', timeout: 120_000 };

// Resolves with the arguments of the first `event` that `pred` accepts.
function next(app, event, pred = () => true) {
  return new Promise((resolve) => {
    const fn = (...args) => {
      if (!pred(...args)) return;
      app.off(event, fn);
      resolve(args);
    };
    app.on(event, fn);
  });
}

// An app on the calls page whose `ready` and `report` calls are collected
// per window.
function probeApp(options = {}) {
  const app = new App(callsPage, { launcher, ...options });
  const waiting = new Map();
  const waiter = (key) => {
    if (!waiting.has(key)) {
      let resolve;
      const p = new Promise((r) => { resolve = r; });
      waiting.set(key, { p, resolve });
    }
    return waiting.get(key);
  };
  app.handle('ready', (p) => { waiter(`ready:${p.window}`).resolve(p); return null; });
  app.handle('report', (p) => { waiter(`report:${p.window}`).resolve(p.out); return null; });
  app.ready = (win) => waiter(`ready:${win}`).p;
  // Runs `calls` in the page of `win` and resolves with their outcomes.
  app.run = async (win, calls) => {
    waiting.delete(`report:${win}`);
    const report = waiter(`report:${win}`).p;
    app.emitToPage('run', calls, win);
    return report;
  };
  return app;
}

test('page calls reach handlers by method; results and errors settle the page', needsLauncher, async () => {
  const app = probeApp();
  const themes = [];
  app.on('theme', (t) => themes.push(t));
  app.handle('echo', (params, info) => ({ params, window: info.window, origin: info.origin }));
  app.handle('later', async (n) => { await new Promise((r) => setImmediate(r)); return n * 2; });
  app.handle('fails', () => { throw new Error('disk full'); });
  app.handle('refuses', async () => { throw new CallError({ code: 'E42' }); });
  app.handle('undefined', () => undefined);
  await app.start();
  try {
    await app.ready('main');
    app.window.open('w1', callsPage, { title: 'Second window', size: [320, 200] });
    await app.ready('w1');
    const text = 'tab\there\nnew line \\ "quoted" caf\u00e9';
    for (const win of ['main', 'w1']) {
      const out = await app.run(win, [
        ['echo', { text }],
        ['later', 21],
        ['fails', null],
        ['refuses', null],
        ['undefined', null],
        ['no.such.method', {}],
      ]);
      assert.deepEqual(out, [
        { ok: { params: { text }, window: win, origin: 'file://' } },
        { ok: 42 },
        { rejected: { error: 'disk full' } },
        { rejected: { code: 'E42' } },
        { ok: null },
        { rejected: { error: 'unknown method: no.such.method' } },
      ], win);
    }
    const closed = next(app, 'window_closed');
    app.window.close('w1');
    assert.deepEqual(await closed, ['w1']);
    assert.equal(themes.length, 1);
    assert.match(themes[0], /^(light|dark)$/);
  } finally {
    assert.equal(await app.close(), 0);
  }
});

test('calls from origins outside the allow-list are refused before any handler runs', needsLauncher, async () => {
  const outcomes = [];
  const served = [];
  const server = http.createServer((req, res) => {
    served.push(req.url);
    if (req.method === 'POST') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => { outcomes.push(JSON.parse(body)); res.end(); });
      return;
    }
    res.setHeader('content-type', 'text/html');
    res.end(fs.readFileSync(path.join(here, 'pages', 'foreign.html')));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  try {
    for (const allowed of [undefined, ['file://', origin]]) {
      outcomes.length = 0;
      served.length = 0;
      const app = probeApp({ allowedOrigins: allowed });
      const asked = [];
      let reached = 0;
      let firstAsked;
      const denied = new Promise((r) => { firstAsked = r; });
      app.handle('store.get', () => { reached++; return 'value'; });
      app.onNavigate((url, info) => {
        asked.push([url, info.window]);
        firstAsked();
        return !url.endsWith('/blocked.html');
      });
      await app.start();
      try {
        await app.ready('main');
        app.eval(`location.href = ${JSON.stringify(`${origin}/blocked.html`)}`);
        await denied;
        app.eval(`location.href = ${JSON.stringify(`${origin}/foreign.html`)}`);
        while (outcomes.length === 0) await new Promise((r) => setTimeout(r, 50));
      } finally {
        assert.equal(await app.close(), 0);
      }
      assert.deepEqual(asked, [[`${origin}/blocked.html`, 'main'], [`${origin}/foreign.html`, 'main']]);
      assert.ok(!served.includes('/blocked.html'), `a denied page was loaded: ${served}`);
      if (allowed) {
        assert.deepEqual(outcomes, [{ ok: 'value' }]);
        assert.equal(reached, 1);
      } else {
        assert.deepEqual(outcomes, [{ rejected: { error: `origin ${origin} is not allowed` } }]);
        assert.equal(reached, 0);
      }
    }
  } finally {
    server.close();
  }
});

test('a navigation handler that answers late lets the launcher allow, and says so', needsLauncher, async () => {
  const server = http.createServer((req, res) => res.end('<!doctype html><p>late</p>'));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/late.html`;
  const app = probeApp();
  const logged = [];
  const log = console.error;
  console.error = (...args) => logged.push(args.join(' '));
  try {
    app.onNavigate(async () => {
      await new Promise((r) => setTimeout(r, 1000));
      return false;
    });
    await app.start();
    await app.ready('main');
    const finished = next(app, 'navigation', (e) => e.url === url && e.kind === 'finish');
    app.eval(`location.href = ${JSON.stringify(url)}`);
    await finished;
    while (logged.length === 0) await new Promise((r) => setTimeout(r, 50));
    assert.match(logged[0], /^velmor: the answer to the navigation to http:\/\/127\.0\.0\.1:\d+\/late\.html came after \d+ ms; the launcher's default applied$/);
  } finally {
    console.error = log;
    server.close();
    assert.equal(await app.close(), 0);
  }
});

test('commands carry any text through their fields, and refuse what would break the line', needsLauncher, async () => {
  const app = probeApp({ env: { VELMOR_TEST_AUTODLG: 'ok' } });
  const tricky = 'a\tb\nc\r\\n d\\ "e" \u00fc\u{1F600}';
  await app.start();
  try {
    await app.ready('main');

    app.clipboard.write(tricky);
    assert.equal((await app.clipboard.read()).text, tricky);
    // A reply far longer than one read, with characters cut between reads.
    const long = `${'\u00e9\u{1F600}x'.repeat(300_000)}\tend`;
    app.clipboard.write(long);
    assert.ok((await app.clipboard.read()).text === long, 'a long clipboard text came back changed');

    await app.secret.set('velmor-sdk-node-test', tricky, tricky);
    assert.equal(await app.secret.get('velmor-sdk-node-test', tricky), tricky);
    await app.secret.delete('velmor-sdk-node-test', tricky);
    assert.equal(await app.secret.get('velmor-sdk-node-test', tricky), null);

    // Dialog answers come back through the launcher's call settling.
    assert.equal(await app.dialog.prompt('Name?', { value: 'x \\n y' }), 'x \\n y');
    assert.equal(await app.dialog.confirm('Sure?'), true);

    app.menu.set([{ title: 'File', items: [{ id: 'save', label: 'Save \\ all', key: 'ctrl+s', checked: true }, '-',
      { id: 'more', label: 'More', items: [{ id: 'deep', disabled: true }] }] }]);
    assert.deepEqual(await app.menu.item('save'), { exists: true, label: 'Save \\ all', checked: true, enabled: true });
    assert.deepEqual(await app.menu.item('deep'), { exists: true, label: 'deep', checked: false, enabled: false });
    app.menu.update('save', { checked: false });
    assert.equal((await app.menu.item('save')).checked, false);

    const got = next(app, 'eval-ok');
    app.handle('script', (s) => { app.emit('eval-ok', s); return null; });
    app.eval(`const s = ${JSON.stringify(tricky)};\nvelm.api.call('script', s);`);
    assert.deepEqual(await got, [tricky]);

    // Text that would end the line or shift the fields is refused and
    // nothing is sent; the connection goes on.
    for (const send of [
      () => app.window.title('x\nQUIT'),
      () => app.window.open('w 1'),
      () => app.notify({ title: 'a\tb' }),
      () => app.tray.set({ tooltip: 'x\rTRAYREMOVE' }),
      () => app.menu.set([{ title: 'F', items: [{ id: 'a\nQUIT' }] }]),
      () => app.get('screens\nQUIT'),
      () => app.sendRaw('QUIT\nQUIT'),
    ]) {
      assert.throws(send, VelmorError);
    }
    assert.deepEqual(await app.window.list(), ['main']);
  } finally {
    assert.equal(await app.close(), 0);
  }
});

test('events from the launcher arrive as typed callbacks', needsLauncher, async () => {
  const app = probeApp();
  await app.start();
  try {
    await app.ready('main');
    // An accelerator typed into the window chooses its menu item.
    app.menu.set([{ title: 'File', items: [{ id: 'save', label: 'Save', key: 'ctrl+s' }] }]);
    const chosen = next(app, 'menu');
    let typed = false;
    chosen.then(() => { typed = true; });
    while (!typed) {
      assert.deepEqual(await app.keystroke('ctrl+s'), { ok: true, trusted: true });
      await Promise.race([chosen, new Promise((r) => setTimeout(r, 500))]);
    }
    assert.deepEqual(await chosen, ['save']);

    const change = next(app, 'clipboard_change');
    app.clipboard.watch(100);
    app.clipboard.write('watched');
    const [event] = await change;
    assert.equal(event.self, true);
    assert.equal(event.count, await app.clipboard.count());

    const hidden = next(app, 'window_state', (s) => s.focused === false);
    app.window.op('hide');
    const [state] = await hidden;
    assert.deepEqual(Object.keys(state), ['window', 'fullscreen', 'maximized', 'minimized', 'focused', 'screenId']);
    assert.equal(state.window, 'main');
  } finally {
    assert.equal(await app.close(), 0);
  }
});

test('queries time out naming the command; a launcher that dies rejects the rest', needsLauncher, async () => {
  const app = probeApp();
  await app.start();
  // Nothing answers a dialog that nobody closes.
  await assert.rejects(app.dialog.alert('Still there?', { timeout: 200 }), (err) =>
    err instanceof VelmorTimeout && err.command === 'DLG alert' && /DLG alert/.test(err.message));
  const pending = app.dialog.confirm('Waiting');
  const closed = next(app, 'closed');
  process.kill(app.pid, 'SIGKILL');
  await assert.rejects(pending, (err) => err instanceof VelmorError && /launcher ended \(exit code 137\)/.test(err.message));
  assert.deepEqual(await closed, [137]);
  assert.equal(await app.waitClosed(), 137);
});

test('start refuses a launcher that does not greet with the token', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-sdk-test-'));
  try {
    // Stand-ins for a wrong program: one greets with another token (and
    // notes the mode of the socket's folder), one ends at once.
    const impostor = path.join(dir, 'impostor.mjs');
    fs.writeFileSync(impostor, `#!${process.execPath}
import net from 'node:net';
import fs from 'node:fs';
import path from 'node:path';
const sock = process.argv[3];
fs.writeFileSync(${JSON.stringify(path.join(dir, 'mode'))}, (fs.statSync(path.dirname(sock)).mode & 0o777).toString(8));
const s = net.connect(sock, () => s.write('HELLO not-the-token\\n'));
s.on('close', () => process.exit(0));
`);
    const quitter = path.join(dir, 'quitter.sh');
    fs.writeFileSync(quitter, '#!/bin/sh\nexit 1\n');
    fs.chmodSync(impostor, 0o755);
    fs.chmodSync(quitter, 0o755);
    const cases = [
      [impostor, /token/],
      [quitter, /ended before connecting \(exit code 1\)/],
      [path.join(dir, 'missing'), /cannot start/],
    ];
    for (const [program, message] of cases) {
      const app = new App(callsPage, { launcher: program });
      await assert.rejects(app.start(), (err) => err instanceof VelmorError && message.test(err.message), program);
    }
    assert.equal(fs.readFileSync(path.join(dir, 'mode'), 'utf8'), '700');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the notes example saves what its page writes and opens its second window', needsLauncher, async () => {
  // A copy of the example with the SDK installed beside it, as npm would.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-notes-test-'));
  const { spawn } = await import('node:child_process');
  let child;
  try {
    fs.cpSync(path.join(here, '..', '..', 'examples', 'node-notes'), path.join(dir, 'app'), {
      recursive: true, filter: (f) => !f.includes('node_modules'),
    });
    fs.cpSync(path.join(here, '..', '..', 'examples', 'notes-page'), path.join(dir, 'notes-page'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'app', 'node_modules'));
    fs.symlinkSync(path.join(here, '..', '..', 'sdk', 'node'), path.join(dir, 'app', 'node_modules', 'velmor'));
    const notesFile = path.join(dir, 'notes.json');
    // What a user does on the main page: type a note, save it, open About.
    const user = `if (location.pathname.endsWith('/index.html')) addEventListener('load', () => setTimeout(() => {
      document.getElementById('title').value = 'Shopping';
      document.getElementById('body').value = 'milk\\ttea\\n"bread"';
      document.getElementById('save').click();
      document.getElementById('about').click();
    }, 300));`;
    child = spawn(process.execPath, [path.join(dir, 'app', 'main.mjs')], {
      env: { ...process.env, NOTES_FILE: notesFile, VELMOR_INJECT: user },
      stdio: 'inherit',
    });
    let notes = [];
    while (notes.length === 0) {
      await new Promise((r) => setTimeout(r, 100));
      try { notes = JSON.parse(fs.readFileSync(notesFile, 'utf8')); } catch { /* not yet */ }
    }
    assert.equal(notes.length, 1);
    assert.equal(notes[0].title, 'Shopping');
    assert.equal(notes[0].body, 'milk\ttea\n"bread"');
    const { execFileSync } = await import('node:child_process');
    const about = () => {
      try { return execFileSync('xdotool', ['search', '--name', '^About Notes$'], { encoding: 'utf8' }).trim(); } catch { return ''; }
    };
    while (!about()) await new Promise((r) => setTimeout(r, 100));
  } finally {
    if (child && child.exitCode === null) {
      const ended = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await ended;
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
