// Loads the page library the way the launcher adds it to a page, with a
// window whose __invoke records every payload and lets the test settle it.
import { readFileSync, readdirSync } from 'node:fs';
import vm from 'node:vm';
import assert from 'node:assert/strict';

// The library's source as the build joins it: the parts in native/page/velm/
// in name order.
const PARTS = new URL('../../native/page/velm/', import.meta.url);
export const LIBRARY = readdirSync(PARTS)
  .filter((name) => name.endsWith('.js'))
  .sort()
  .map((name) => readFileSync(new URL(name, PARTS), 'utf8'))
  .join('');
const GLOBALS = ['window', 'document', 'navigator', 'setTimeout', 'fetch'];
const compiled = vm.compileFunction(LIBRARY, GLOBALS, { filename: 'native/page/velm' });

export const LINUX_UA =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

// Lets pending promise reactions (and the ones they schedule) run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));

// Evaluates a fixture expression the way a page would, with `velm` in scope.
export function evaluate(page, js, scope = {}) {
  const names = Object.keys(scope);
  return new Function('velm', ...names, `return (${js});`)(page.velm, ...names.map((n) => scope[n]));
}

// opts: win (the window-id line's value), frameless (sets __VELM_FRAMELESS),
// userAgent, window (extra window members), document, fetch.
export function loadPage(opts = {}) {
  const sent = [];
  const errors = [];
  const timers = [];
  const listeners = new Map();
  const win = {
    __invoke(text) {
      let resolve;
      let reject;
      const promise = new Promise((res, rej) => {
        resolve = res;
        reject = rej;
      });
      const { method, params } = JSON.parse(text);
      sent.push({ text, method, params, resolve, reject, settled: false });
      return promise;
    },
    reportError: (err) => errors.push(err),
    addEventListener(type, fn) {
      if (!listeners.has(type)) listeners.set(type, []);
      listeners.get(type).push(fn);
    },
    ...opts.window,
  };
  if ('win' in opts) win.__VELM_WIN = opts.win;
  else win.__VELM_WIN = 'main';
  if ('frameless' in opts) win.__VELM_FRAMELESS = opts.frameless;

  const setTimeoutFake = (fn, ms = 0) => {
    timers.push({ fn, ms });
    return timers.length;
  };
  const navigator = { userAgent: opts.userAgent ?? LINUX_UA };
  const run = () => compiled(win, opts.document, navigator, setTimeoutFake, opts.fetch ?? fetch);
  run();

  const page = {
    window: win,
    velm: win.velm,
    sent,
    errors,
    listeners,
    // Runs (once) every timer whose delay is at most ms.
    runTimers(ms) {
      for (const t of timers.filter((x) => !x.ran && x.ms <= ms)) {
        t.ran = true;
        t.fn();
      }
    },
    // The payloads sent since the last clear, as texts.
    texts: () => sent.map((s) => s.text),
    methods: () => sent.map((s) => s.method),
    clear() {
      sent.length = 0;
    },
    // The oldest unsettled call of that method; fails when there is none.
    pending(method) {
      const entry = sent.find((s) => s.method === method && !s.settled);
      assert.ok(entry, `no pending ${method} call; sent: ${page.methods().join(', ')}`);
      return entry;
    },
    async answer(method, value) {
      const entry = page.pending(method);
      entry.settled = true;
      entry.resolve(value);
      await settle();
      return entry;
    },
    async fail(method, value) {
      const entry = page.pending(method);
      entry.settled = true;
      entry.reject(value);
      await settle();
      return entry;
    },
    emit: (event, data) => win.__emit({ event, data }),
    runLibraryAgain: run,
  };
  return page;
}

// A page whose start-up calls are answered, with every call and event the
// capability table names allowed unless `verdicts` says otherwise.
export async function loadReadyPage(opts = {}, verdicts = () => true) {
  const page = loadPage(opts);
  const { calls, events } = page.pending('client.capabilities').params;
  await page.answer('client.capabilities', {
    calls: Object.fromEntries(calls.map((c) => [c, verdicts(c, 'call')])),
    events: Object.fromEntries(events.map((e) => [e, verdicts(e, 'event')])),
  });
  await page.answer('client.hello', null);
  page.clear();
  return page;
}
