// The library core: start-up, events, fetch, addresses and capabilities.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, loadReadyPage, settle } from './harness.mjs';

const b64 = (text) => Buffer.from(text).toString('base64');

describe('start-up', () => {
  test('asks for verdicts, then says hello without params', () => {
    const page = loadPage();
    assert.deepEqual(page.methods(), ['client.capabilities', 'client.hello']);
    assert.equal(page.sent[1].text, '{"method":"client.hello"}');
    assert.deepEqual(page.listeners.get('mousedown')?.length, 1);
  });

  test('a failed hello or verdict exchange leaks no rejection', async () => {
    const page = loadPage();
    await page.fail('client.capabilities', 'no');
    await page.fail('client.hello', 'no');
    assert.equal(page.velm.capabilities.get('log').why, 'pending');
  });

  test('evaluating the library twice keeps the first instance', () => {
    const page = loadPage();
    const { velm } = page;
    const seen = [];
    velm.api.on('x', (d) => seen.push(d));
    page.clear();
    page.runLibraryAgain();
    assert.equal(page.window.velm, velm);
    assert.deepEqual(page.texts(), []);
    page.emit('x', 1);
    assert.deepEqual(seen, [1]);
  });

  test('the resize grips ask for the window state only in frameless-capable hosts', () => {
    assert.ok(!loadPage().methods().includes('win.getState'));
    assert.ok(!loadPage({ frameless: 'true' }).methods().includes('win.getState'));
    assert.deepEqual(loadPage({ frameless: false }).methods(), ['client.capabilities', 'client.hello', 'win.getState']);
  });
});

describe('event delivery', () => {
  test('a function registered twice runs twice; one off removes one registration', () => {
    const { velm, window } = loadPage();
    const seen = [];
    const fn = (d) => seen.push(d);
    velm.api.on('ping', fn);
    velm.api.on('ping', fn);
    window.__emit({ event: 'ping', data: 1 });
    velm.api.off('ping', fn);
    window.__emit({ event: 'ping', data: 2 });
    velm.api.off('ping', fn);
    velm.api.off('ping', fn);
    window.__emit({ event: 'ping', data: 3 });
    assert.deepEqual(seen, [1, 1, 2]);
  });

  test('handlers that unsubscribe or subscribe during delivery skip nobody', () => {
    const { velm, window } = loadPage();
    const seen = [];
    let offB;
    const offA = velm.api.on('tick', (d) => { seen.push(`a${d}`); offA(); });
    velm.api.on('tick', (d) => {
      seen.push(`b${d}`);
      offB();
      velm.api.on('tick', (e) => seen.push(`late${e}`));
    });
    offB = velm.api.on('tick', (d) => seen.push(`c${d}`));
    window.__emit({ event: 'tick', data: 1 });
    window.__emit({ event: 'tick', data: 2 });
    assert.deepEqual(seen, ['a1', 'b1', 'c1', 'b2', 'late2']);
  });

  test('an event nobody listens to is dropped', () => {
    const page = loadPage();
    page.window.__emit({ event: 'nobody', data: 1 });
    page.window.__emit(null);
    assert.deepEqual(page.errors, []);
  });

  test('a throwing handler is reported as uncaught and the others still run', () => {
    const boom = new Error('boom');
    const page = loadPage();
    const seen = [];
    page.velm.api.on('e', () => { throw boom; });
    page.velm.api.on('e', (d) => seen.push(d));
    assert.doesNotThrow(() => page.emit('e', 7));
    assert.deepEqual(seen, [7]);
    assert.deepEqual(page.errors, [boom]);

    // Without reportError the error is rethrown from a zero-delay timer.
    const bare = loadPage({ window: { reportError: undefined } });
    bare.velm.api.on('e', () => { throw boom; });
    bare.emit('e', 1);
    assert.throws(() => bare.runTimers(0), (err) => err === boom);
  });

  test('api.call sends the payload and answers what __invoke answers', async () => {
    const page = loadPage();
    page.clear();
    const p = page.velm.api.call('custom.thing', { a: 1, skip: undefined });
    assert.deepEqual(page.texts(), ['{"method":"custom.thing","params":{"a":1}}']);
    await page.answer('custom.thing', { ok: true });
    assert.deepEqual(await p, { ok: true });
    const rejected = assert.rejects(page.velm.api.call('x'), (err) => err === null);
    await page.fail('x', null);
    await rejected;
  });
});

describe('fetch', () => {
  test('sends url, id and stream only when no init is given; ids count per page', async () => {
    const page = loadPage();
    page.clear();
    page.velm.fetch('https://example.org/a').catch(() => {});
    page.velm.fetch(new URL('https://example.org/b'), { signal: {}, credentials: 'include', cache: 'no-store' }).catch(() => {});
    await settle();
    assert.deepEqual(page.texts(), [
      '{"method":"fetch","params":{"url":"https://example.org/a","id":"f1","stream":false}}',
      '{"method":"fetch","params":{"url":"https://example.org/b","id":"f2","stream":false}}',
    ]);
  });

  const bodies = [
    ['a string', () => 'a=1', { bodyText: 'a=1' }],
    ['URLSearchParams', () => new URLSearchParams({ q: 'a b', n: '1' }), { bodyText: 'q=a+b&n=1' }],
    ['an ArrayBuffer', () => new Uint8Array([104, 105]).buffer, { bodyB64: b64('hi') }],
    ['a typed array view: only its bytes', () => new Uint8Array([0, 104, 105, 0]).subarray(1, 3), { bodyB64: b64('hi') }],
    ['a DataView: only its bytes', () => new DataView(new Uint8Array([0, 104, 105]).buffer, 1, 2), { bodyB64: b64('hi') }],
    ['a Blob', () => new Blob(['hi']), { bodyB64: b64('hi') }],
    ['anything else as text', () => 42, { bodyText: '42' }],
    ['a body larger than one base64 slice', () => new Uint8Array(70000).fill(65), { bodyB64: b64('A'.repeat(70000)) }],
  ];
  for (const [name, body, expected] of bodies) {
    test(`body: ${name}`, async () => {
      const page = loadPage();
      page.clear();
      page.velm.fetch('https://x/', { method: 'POST', body: body() }).catch(() => {});
      await settle();
      const { params } = page.pending('fetch');
      assert.deepEqual(params, { url: 'https://x/', id: 'f1', stream: false, method: 'POST', ...expected });
    });
  }

  test('headers: Headers and pairs become plain objects, later pairs win', async () => {
    const page = loadPage();
    page.clear();
    const cases = [
      [new Headers({ 'X-A': '1', Accept: 'text/plain' }), { accept: 'text/plain', 'x-a': '1' }],
      [[['X-A', '1'], ['X-B', '2'], ['X-A', '3']], { 'X-A': '3', 'X-B': '2' }],
      [{ 'X-Plain': 'yes' }, { 'X-Plain': 'yes' }],
    ];
    for (const [headers] of cases) page.velm.fetch('https://x/', { headers, redirect: 'manual', stream: 1 }).catch(() => {});
    await settle();
    assert.deepEqual(page.sent.map((s) => s.params.headers), cases.map((c) => c[1]));
    assert.deepEqual(Object.keys(page.sent[0].params), ['url', 'id', 'stream', 'headers', 'redirect']);
    assert.equal(page.sent[0].params.stream, true);
  });

  test('a buffered answer becomes a Response with the address after redirects', async () => {
    const page = loadPage();
    const p = page.velm.fetch('https://x/start');
    await page.answer('fetch', {
      status: 201, statusText: 'Created', headers: { 'content-type': 'text/plain' },
      url: 'https://x/final', redirected: true, bodyB64: b64('h\u00e9llo'),
    });
    const res = await p;
    assert.ok(res instanceof Response);
    assert.deepEqual([res.status, res.statusText, res.headers.get('content-type')], [201, 'Created', 'text/plain']);
    assert.deepEqual([res.url, res.redirected], ['https://x/final', true]);
    assert.equal(Object.getOwnPropertyDescriptor(res, 'url').configurable, true);
    assert.equal(await res.text(), 'h\u00e9llo');
  });

  test('a buffered answer without a body, and the no-body statuses, give no body', async () => {
    const page = loadPage();
    const heads = [{ status: 200 }, { status: 200, bodyB64: '' }, { status: 204, bodyB64: b64('x') }, { status: 304 }];
    for (const head of heads) {
      const p = page.velm.fetch('https://x/');
      await page.answer('fetch', head);
      const res = await p;
      assert.equal(res.body, null, JSON.stringify(head));
      assert.equal(await res.text(), '');
    }
  });

  test('a streamed body pulls one chunk at a time, only when the reader asks', async () => {
    const page = loadPage();
    const p = page.velm.fetch('https://x/big', { stream: true });
    await page.answer('fetch', { status: 200, headers: {}, url: 'https://x/big', redirected: false });
    const res = await p;
    await settle();
    assert.ok(!page.methods().includes('fetch.pull'), 'nothing is pulled before the reader asks');

    const reader = res.body.getReader();
    const first = reader.read();
    const second = reader.read();
    await settle();
    assert.equal(page.sent.filter((s) => s.method === 'fetch.pull').length, 1, 'one pull at a time');
    assert.deepEqual(page.pending('fetch.pull').params, { id: 'f1' });
    await page.answer('fetch.pull', { bodyB64: b64('ab') });
    assert.deepEqual(Buffer.from((await first).value).toString(), 'ab');
    await page.answer('fetch.pull', { bodyB64: b64('cd') });
    assert.deepEqual(Buffer.from((await second).value).toString(), 'cd');
    const end = reader.read();
    await page.answer('fetch.pull', { done: true });
    assert.equal((await end).done, true);
    assert.equal(page.sent.filter((s) => s.method === 'fetch.pull').length, 3);
  });

  test('cancelling a stream tells the backend', async () => {
    const page = loadPage();
    const p = page.velm.fetch('https://x/big', { stream: true });
    await page.answer('fetch', { status: 200 });
    const res = await p;
    const cancelled = res.body.cancel();
    await page.fail('fetch.cancel', 'gone');
    await cancelled;
    assert.deepEqual(page.sent.filter((s) => s.method === 'fetch.cancel').map((s) => s.params), [{ id: 'f1' }]);
    assert.ok(!page.methods().includes('fetch.pull'));
  });

  test('a streamed 204 has no body and pulls nothing', async () => {
    const page = loadPage();
    const p = page.velm.fetch('https://x/empty', { stream: true });
    await page.answer('fetch', { status: 204, statusText: 'No Content' });
    const res = await p;
    assert.equal(res.body, null);
    assert.equal(await res.text(), '');
    await settle();
    assert.ok(!page.methods().includes('fetch.pull'));
  });

  test('a rejected fetch call rejects with the backend\'s value', async () => {
    const page = loadPage();
    const failure = { ok: false, error: 'gate' };
    const rejected = assert.rejects(page.velm.fetch('https://x/'), (err) => err === failure);
    await page.fail('fetch', failure);
    await rejected;
  });
});

describe('addresses', () => {
  test('fileURL', () => {
    const { velm } = loadPage();
    const cases = [
      ['C:\\Users\\a b\\x.mp3', 'file:///C:/Users/a%20b/x.mp3'],
      ['c:/Users/x', 'file:///c:/Users/x'],
      ['\\\\server\\share\\f', 'file://server/share/f'],
      ['//server/share/a b', 'file://server/share/a%20b'],
      ['/home/u/a\\b', 'file:///home/u/a%5Cb'],
      ['x y', 'file:///x%20y'],
      ['/a/b:c', 'file:///a/b:c'],
      ['/tmp/100%#?.txt', 'file:///tmp/100%25%23%3F.txt'],
      ['/tmp/caf\u00e9', 'file:///tmp/caf%C3%A9'],
    ];
    for (const [path, url] of cases) assert.equal(velm.fileURL(path), url, path);
  });

  test('proxyURL', () => {
    const { velm } = loadPage();
    assert.equal(velm.proxyURL('https://cdn.example/a b.mp4?x=1&y=2'),
      'velm-media://proxy/?u=https%3A%2F%2Fcdn.example%2Fa%20b.mp4%3Fx%3D1%26y%3D2');
  });
});

describe('capabilities', () => {
  test('the verdict request lists each call and event once, including ones used through other functions', () => {
    const { params } = loadPage().pending('client.capabilities');
    for (const list of [params.calls, params.events]) assert.equal(new Set(list).size, list.length);
    for (const name of ['fetch', 'media.proxy', 'clip.watch', 'system.requirements', 'dialog.confirm', 'sampler.stop']) {
      assert.ok(params.calls.includes(name), name);
    }
    for (const name of ['clipboard-change', 'trayclick', 'menu', 'audio-tap']) assert.ok(params.events.includes(name), name);
    assert.ok(!params.calls.includes('client.capabilities') && !params.events.includes('capabilities-change'));
  });

  test('before verdicts everything is pending; unknown paths stay unknown', async () => {
    const page = loadPage();
    const caps = page.velm.capabilities;
    assert.deepEqual([caps.get('tray.set'), caps.can('tray.set'), caps.can('tray.*'), caps.list()],
      [{ ok: false, why: 'pending' }, false, false, []]);
    assert.deepEqual(caps.get('no.such'), { ok: false, why: 'unknown' });
    const { calls, events } = page.pending('client.capabilities').params;
    await page.answer('client.capabilities', {
      calls: Object.fromEntries(calls.map((c) => [c, true])),
      events: Object.fromEntries(events.map((e) => [e, true])),
    });
    assert.deepEqual(caps.get('no.such'), { ok: false, why: 'unknown' });
    assert.deepEqual(caps.get('velm.tray.set'), { ok: true });
    for (const p of ['fileURL', 'system.isMacOS', 'system.capabilities', 'api.on']) assert.ok(caps.list().includes(p), p);
    assert.ok(!caps.list().some((p) => p.startsWith('capabilities.') || p === 'win.id'));
    assert.deepEqual(caps.list(), [...caps.list()].sort());
  });

  test('answers follow the verdicts of each call and event a path uses', async () => {
    const verdicts = {
      'tray.set': true,
      'tray.remove': { why: 'gate', needs: 'tray' },
      'tray.position': { why: 'gate', needs: 'tray' },
      trayclick: { why: 'platform', feature: 'status-notifier' },
      tray: { why: 'gate', needs: '' },
      'clip.watch': { why: 'session', feature: 'clipboard' },
      'dialog.confirm': { why: 'gate', needs: 'dialogs' },
      'clip.write': { why: 'gate', needs: 'clipboard' },
    };
    const page = await loadReadyPage({}, (name) => (name in verdicts ? verdicts[name] : true));
    const caps = page.velm.capabilities;
    const cases = [
      ['tray.set', { ok: true }],
      ['tray.remove', { ok: false, why: 'gate', needs: ['tray'] }],
      ['tray.onClick', { ok: false, why: 'platform', feature: 'status-notifier' }],
      ['tray.on', { ok: false, why: 'gate', needs: [] }],
      ['tray.*', { ok: true }],
      ['clipboard.read', { ok: true }],
      ['clipboard.onChange', { ok: false, why: 'session', feature: 'clipboard' }],
      ['system.promptMissing', { ok: false, why: 'gate', needs: ['dialogs', 'clipboard'] }],
      ['system.missing', { ok: true }],
      ['dialog.alert', { ok: true }],
      ['macos.*', { ok: true }],
    ];
    for (const [path, answer] of cases) assert.deepEqual(caps.get(path), answer, path);
    assert.equal(caps.can('tray.*'), true);
    assert.equal(caps.can('velm.tray.remove'), false);
    assert.equal(caps.can('clipboard.onChange'), false);
    assert.equal(caps.can('system.isLinux'), true);
  });

  test('a table missing entries counts them as refused by the gate', async () => {
    const page = await loadReadyPage({}, (name) => (name.startsWith('tray') ? undefined : true));
    assert.deepEqual(page.velm.capabilities.get('tray.remove'), { ok: false, why: 'gate', needs: [] });
    assert.deepEqual(page.velm.capabilities.get('tray.*'), { ok: false, why: 'gate', needs: [] });
    assert.equal(page.velm.capabilities.can('tray.*'), false);
    assert.equal(page.velm.capabilities.can('log'), true);

    const empty = loadPage();
    await empty.answer('client.capabilities', null);
    assert.deepEqual(empty.velm.capabilities.get('log'), { ok: false, why: 'gate', needs: [] });
    assert.equal(empty.velm.capabilities.can('fileURL'), true);
  });

  test('each exchange announces what started and stopped working', async () => {
    const page = loadPage();
    const changes = [];
    page.velm.capabilities.onChange((c) => changes.push(c));
    const { calls, events } = page.pending('client.capabilities').params;
    const table = (refuse) => ({
      calls: Object.fromEntries(calls.map((c) => [c, !refuse.includes(c)])),
      events: Object.fromEntries(events.map((e) => [e, true])),
    });
    await page.answer('client.capabilities', table(['log']));
    assert.equal(changes.length, 1);
    assert.deepEqual(changes[0].removed, []);
    assert.ok(!changes[0].added.includes('log') && changes[0].added.includes('quit'));

    const refreshed = page.velm.capabilities.refresh();
    await page.answer('client.capabilities', table(['quit']));
    await refreshed;
    assert.deepEqual(changes[1], { added: ['log'], removed: ['quit'] });

    const fewer = page.velm.capabilities.refresh();
    await page.answer('client.capabilities', table(['quit', 'log']));
    await fewer;
    assert.deepEqual(changes[2], { added: [], removed: ['log'] });

    const same = page.velm.capabilities.refresh();
    await page.answer('client.capabilities', table(['quit', 'log']));
    await same;
    const failed = page.velm.capabilities.refresh();
    await page.fail('client.capabilities', 'down');
    await failed;
    assert.equal(changes.length, 3);
    assert.equal(page.velm.capabilities.can('log'), false);
    assert.equal(page.velm.capabilities.can('win.close'), true);
  });

  test('ready resolves with the first answer, or after 3000 ms without one', async () => {
    const answered = loadPage();
    let ready = false;
    answered.velm.capabilities.ready.then((v) => { ready = v === undefined; });
    await answered.answer('client.capabilities', { calls: {}, events: {} });
    assert.equal(ready, true);

    const silent = loadPage();
    let late = false;
    silent.velm.capabilities.ready.then(() => { late = true; });
    silent.runTimers(2999);
    await settle();
    assert.equal(late, false);
    silent.runTimers(3000);
    await settle();
    assert.equal(late, true);
    assert.equal(silent.velm.capabilities.get('log').why, 'pending');

    // A late answer still counts and is announced.
    const changes = [];
    silent.velm.capabilities.onChange((c) => changes.push(c));
    await silent.answer('client.capabilities', { calls: { log: true }, events: {} });
    assert.equal(silent.velm.capabilities.can('log'), true);
    assert.equal(changes.length, 1);
  });
});
