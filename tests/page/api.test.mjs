// The page API namespaces: what every function sends, and the few that work
// on the answers in the page.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadPage, loadReadyPage, evaluate, settle } from './harness.mjs';

const fixture = JSON.parse(readFileSync(new URL('./calls.json', import.meta.url), 'utf8'));

// Paths of every function in window.velm, walked like the capability table.
function apiFunctionPaths(obj, prefix = '') {
  const out = [];
  for (const key of Object.keys(obj)) {
    const value = obj[key];
    if (typeof value === 'function') out.push(prefix + key);
    else if (value !== null && typeof value === 'object') out.push(...apiFunctionPaths(value, prefix + key + '.'));
  }
  return out;
}

describe('every namespace function sends its call and params', () => {
  for (const row of fixture.calls) {
    test(row.js, async () => {
      const page = await loadReadyPage();
      const result = evaluate(page, row.js);
      result.catch(() => {});
      await settle();
      assert.deepEqual(page.texts(), [JSON.stringify(row.sends)]);
    });
  }

  test('the table covers every function that reaches the backend', async () => {
    const page = await loadReadyPage();
    const localOnly = new Set([
      'api.call', 'api.on', 'api.off', 'fetch', 'proxyURL', 'fileURL',
      'system.os', 'system.isMacOS', 'system.isWindows', 'system.isLinux', 'audio.pageChain',
    ]);
    const rows = [...fixture.calls, ...fixture.events].map((r) => r.js);
    const uncovered = apiFunctionPaths(page.velm)
      .filter((p) => !p.startsWith('capabilities.') || p === 'capabilities.onChange')
      .filter((p) => !localOnly.has(p))
      .filter((p) => !rows.some((js) => js.startsWith(`velm.${p}(`)));
    assert.deepEqual(uncovered, []);
  });
});

describe('subscriptions', () => {
  for (const row of fixture.events) {
    test(row.js, async () => {
      const page = await loadReadyPage();
      const seen = [];
      const fn = (...args) => seen.push(args);
      const unsubscribe = evaluate(page, row.js, { fn });
      page.emit(row.event, row.data);
      assert.deepEqual(seen, [row.args]);
      // Wrapped subscriptions can only be undone through the returned function.
      unsubscribe();
      page.emit(row.event, row.data);
      assert.equal(seen.length, 1);
    });
  }

  test('a payload without the member hands undefined instead of throwing', async () => {
    const page = await loadReadyPage();
    const seen = [];
    page.velm.menu.on((id) => seen.push(id));
    page.emit('menu', null);
    assert.deepEqual(seen, [undefined]);
    assert.deepEqual(page.errors, []);
  });
});

describe('answers worked on in the page', () => {
  test('architecture answers the arch member, or undefined', async () => {
    const page = await loadReadyPage();
    const arm = page.velm.system.architecture();
    await page.answer('system.info', { os: 'linux', arch: 'arm64', session: 'x11', desktop: 'GNOME' });
    assert.equal(await arm, 'arm64');
    const none = page.velm.system.architecture();
    await page.answer('system.info', null);
    assert.equal(await none, undefined);
  });

  test('missing keeps the entries that are not ok', async () => {
    const page = await loadReadyPage();
    const p = page.velm.system.missing();
    await page.answer('system.requirements', [{ id: 'tray', ok: true }, { id: 'speech', ok: false }]);
    assert.deepEqual(await p, [{ id: 'speech', ok: false }]);
  });

  test('os reads the user agent', () => {
    const cases = [
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120', 'windows'],
      ['something WINDOWS something', 'windows'],
      ['Mozilla/5.0 (X11; Ubuntu) AppleWebKit/605.1.15', 'linux'],
      ['Mozilla/5.0 (Linux x86_64)', 'linux'],
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'macos'],
      ['', 'macos'],
    ];
    for (const [userAgent, os] of cases) {
      const { velm } = loadPage({ userAgent });
      assert.equal(velm.system.os(), os, userAgent);
      assert.deepEqual([velm.system.isWindows(), velm.system.isLinux(), velm.system.isMacOS()],
        [os === 'windows', os === 'linux', os === 'macos'], userAgent);
    }
  });

  test('win.id follows the window-id line on every read', () => {
    const page = loadPage({ win: undefined });
    assert.equal(page.velm.win.id, 'main');
    page.window.__VELM_WIN = '';
    assert.equal(page.velm.win.id, 'main');
    page.window.__VELM_WIN = 'prefs';
    assert.equal(page.velm.win.id, 'prefs');
  });

  test('ai.generate drops tools with a warning', async (t) => {
    const warn = t.mock.method(console, 'warn', () => {});
    const page = await loadReadyPage();
    page.velm.macos.ai.generate('hi', { tools: [{}], instructions: 'x' }).catch(() => {});
    assert.deepEqual(page.texts(), ['{"method":"macos.ai.generate","params":{"prompt":"hi","instructions":"x"}}']);
    assert.deepEqual(warn.mock.calls.map((c) => c.arguments), [[
      'velm.macos.ai.generate: `tools` only works from the backend (app.macos.ai.generate) \u2014 ignored here',
    ]]);
  });
});

describe('dialog options', () => {
  const rejected = [
    ['velm.dialog.prompt("Name?", "Alice")', 'velm.dialog.prompt(message, opts): opts must be an object, got string'],
    ['velm.dialog.confirm("Sure?", ["a"])',
      'velm.dialog.confirm(message, opts): opts must be an object or a detail string, got an array'],
    ['velm.dialog.alert("Hi", 5)', 'velm.dialog.alert(message, opts): opts must be an object or a detail string, got number'],
    ['velm.dialog.prompt("Name?", [])', 'velm.dialog.prompt(message, opts): opts must be an object, got an array'],
    ['velm.dialog.alert("Hi", true)', 'velm.dialog.alert(message, opts): opts must be an object or a detail string, got boolean'],
  ];
  for (const [js, message] of rejected) {
    test(`${js} rejects and sends nothing`, async () => {
      const page = await loadReadyPage();
      const result = evaluate(page, js);
      assert.ok(result instanceof Promise, 'the error must reject, not throw');
      await assert.rejects(result, (err) => err instanceof TypeError && err.message === message);
      assert.deepEqual(page.texts(), []);
    });
  }

  test('the answer is the backend\'s', async () => {
    const page = await loadReadyPage();
    const yes = page.velm.dialog.confirm('Sure?', 'Really');
    await page.answer('dialog.confirm', false);
    assert.equal(await yes, false);
  });
});

describe('promptMissing', () => {
  const aac = {
    id: 'media.aac', ok: false, feature: 'AAC audio', detail: 'Playing AAC needs the libav plugins.',
    install: { manager: 'apt', packages: ['gstreamer1.0-libav'], command: 'sudo apt install gstreamer1.0-libav' },
  };
  const speech = {
    id: 'speech', ok: false, feature: 'Speech', detail: 'Speaking needs speech-dispatcher.',
    install: { manager: 'apt', packages: ['speech-dispatcher', 'gstreamer1.0-libav'], command: 'sudo apt install speech-dispatcher' },
  };
  const tray = { id: 'tray', ok: true, feature: 'Tray', detail: '', install: null };
  const bothDetail = '\u2022 AAC audio \u2014 Playing AAC needs the libav plugins.\n\n' +
    '\u2022 Speech \u2014 Speaking needs speech-dispatcher.\n\n' +
    'sudo apt install gstreamer1.0-libav speech-dispatcher';

  test('two entries sharing a manager offer one command naming every package once', async () => {
    const page = await loadReadyPage();
    const done = page.velm.system.promptMissing(['media.aac', 'speech', 'tray']);
    await page.answer('system.requirements', [aac, tray, speech]);
    const confirm = page.pending('dialog.confirm');
    assert.deepEqual(confirm.params, {
      message: 'Some features need system packages',
      detail: bothDetail,
      ok: 'Copy install command',
      cancel: 'Not now',
    });
    await page.answer('dialog.confirm', true);
    assert.deepEqual(page.pending('clip.write').params, { text: 'sudo apt install gstreamer1.0-libav speech-dispatcher' });
    await page.answer('clip.write', { ok: true });
    assert.deepEqual(await done, { missing: [aac, speech], copied: true });
  });

  test('declining or a failed copy answers copied false without rejecting', async () => {
    const page = await loadReadyPage();
    const declined = page.velm.system.promptMissing();
    await page.answer('system.requirements', [aac]);
    assert.equal(page.pending('dialog.confirm').params.message, 'AAC audio needs a system package');
    await page.answer('dialog.confirm', false);
    assert.deepEqual(await declined, { missing: [aac], copied: false });
    assert.ok(!page.methods().includes('clip.write'));

    const failed = page.velm.system.promptMissing(null, { title: 'Media', ok: 'Copy', cancel: 'Later' });
    await page.answer('system.requirements', [aac]);
    const confirm = page.pending('dialog.confirm').params;
    assert.deepEqual([confirm.message, confirm.ok, confirm.cancel], ['Media', 'Copy', 'Later']);
    await page.answer('dialog.confirm', true);
    await page.fail('clip.write', { ok: false, error: 'denied' });
    assert.deepEqual(await failed, { missing: [aac], copied: false });
  });

  test('without an install command it only informs', async () => {
    const page = await loadReadyPage();
    const noInstall = { id: 'spotlight.index', ok: false, feature: 'Search', detail: 'No indexer runs.', install: null };
    const done = page.velm.system.promptMissing();
    await page.answer('system.requirements', [noInstall]);
    assert.deepEqual(page.pending('dialog.alert').params,
      { message: 'Search needs a system package', detail: '\u2022 Search \u2014 No indexer runs.' });
    await page.answer('dialog.alert', true);
    assert.deepEqual(await done, { missing: [noInstall], copied: false });
  });

  test('a command that does not name its first package is offered unchanged', async () => {
    const page = await loadReadyPage();
    const script = { ...aac, install: { manager: 'script', packages: ['x'], command: 'run-setup.sh' } };
    const done = page.velm.system.promptMissing();
    await page.answer('system.requirements', [script, speech]);
    assert.ok(page.pending('dialog.confirm').params.detail.endsWith('\n\nrun-setup.sh'));
    await page.answer('dialog.confirm', true);
    assert.deepEqual(page.pending('clip.write').params, { text: 'run-setup.sh' });
    await page.answer('clip.write', null);
    assert.equal((await done).copied, true);
  });

  test('nothing missing shows nothing', async () => {
    const page = await loadReadyPage();
    const done = page.velm.system.promptMissing();
    await page.answer('system.requirements', [tray]);
    assert.deepEqual(await done, { missing: [], copied: false });
    assert.deepEqual(page.methods(), ['system.requirements']);
  });
});

describe('coded start errors', () => {
  const starts = [
    ['audioTap.start', (v) => v.audioTap.start(), 'audioTap', true],
    ['app.mouseTracking.start', (v) => v.app.mouseTracking.start(), 'mouseTracking', { ok: true }],
  ];
  for (const [method, start, prefix, success] of starts) {
    test(method, async () => {
      const page = await loadReadyPage();
      const cases = [
        [{ ok: false, code: 'denied' }, `${prefix}: denied`, 'denied'],
        [{ ok: false, code: 'unsupported', message: 'No tap here' }, 'No tap here', 'unsupported'],
        [{ ok: false }, `${prefix}: failed`, 'failed'],
        [null, `${prefix}: failed`, 'failed'],
      ];
      for (const [answer, message, code] of cases) {
        const rejected = assert.rejects(start(page.velm),
          (err) => err instanceof Error && err.message === message && err.code === code);
        await page.answer(method, answer);
        await rejected;
      }
      const ok = start(page.velm);
      await page.answer(method, { ok: true });
      assert.deepEqual(await ok, success);
    });
  }
});

describe('clipboard watch flag', () => {
  test('subscribing starts one watch; unwatch lets the next subscription start another', async () => {
    const page = await loadReadyPage();
    page.velm.clipboard.onChange(() => {});
    page.velm.clipboard.onChange(() => {});
    assert.deepEqual(page.texts(), ['{"method":"clip.watch","params":{}}']);
    page.velm.clipboard.unwatch();
    page.velm.clipboard.onChange(() => {});
    assert.deepEqual(page.methods(), ['clip.watch', 'clip.unwatch', 'clip.watch']);
  });

  test('an explicit watch is not repeated, and a refused watch leaks no rejection', async () => {
    const page = await loadReadyPage();
    page.velm.clipboard.watch(1000).catch(() => {});
    page.velm.clipboard.onChange(() => {});
    assert.deepEqual(page.methods(), ['clip.watch']);

    const other = await loadReadyPage();
    other.velm.clipboard.onChange(() => {});
    await other.fail('clip.watch', { ok: false, error: 'gate' });
  });
});

describe('audio and sampler client', () => {
  test('clear sends the filters call only after the balance call resolved', async () => {
    const page = await loadReadyPage();
    const done = page.velm.audio.clear();
    await settle();
    assert.deepEqual(page.methods(), ['audio.balance']);
    await page.answer('audio.balance', { ok: true });
    assert.deepEqual(page.texts()[1], '{"method":"audio.filters","params":{"filters":[]}}');
    await page.answer('audio.filters', { ok: true, second: 1 });
    assert.deepEqual(await done, { ok: true, second: 1 });

    const refused = assert.rejects(page.velm.audio.clear(), (err) => err === 'nope');
    await page.fail('audio.balance', 'nope');
    await refused;
    assert.equal(page.methods().filter((m) => m === 'audio.filters').length, 1);
  });

  test('load refuses other sources without sending', async () => {
    const page = await loadReadyPage();
    for (const source of [undefined, 42, { path: '/x' }]) {
      await assert.rejects(page.velm.audio.sampler.load('x', source),
        (err) => err instanceof Error && err.message === 'sampler.load: pass a path or an ArrayBuffer');
    }
    assert.deepEqual(page.texts(), []);
  });

  test('play answers a voice handle that drives that voice', async () => {
    const page = await loadReadyPage();
    const p = page.velm.audio.sampler.play('kick', { vol: 1 });
    await page.answer('sampler.play', { id: 'v7' });
    const voice = await p;
    assert.equal(voice.id, 'v7');
    voice.set({ vol: 0.2, pan: 1 });
    voice.stop();
    assert.deepEqual(page.texts().slice(1), [
      '{"method":"sampler.set","params":{"id":"v7","vol":0.2,"pan":1}}',
      '{"method":"sampler.stop","params":{"id":"v7"}}',
    ]);

    const bad = assert.rejects(page.velm.audio.sampler.play('kick'), Error);
    await page.answer('sampler.play', {});
    await bad;
  });
});
