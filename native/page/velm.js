// velmor page client library.
//
// Added at document start to every page, after the line that sets
// window.__VELM_WIN (or the secondary-window shim) and before VELMOR_INJECT.
// Defines window.velm (the page API), window.__emit (the backend's event push
// entry) and window.__velmSampler (the sound mixer the backend drives). Every
// call leaves the page as one JSON payload through window.__invoke.
//
// The capability table is derived from each API function's own source text, so
// inside API functions:
//   - send every call as call('name', ...) with a literal name;
//   - subscribe as window.velm.api.on('event', ...) with a literal name;
//   - use another API function as window.velm.path.to.fn(...).
// A function that reaches the backend any other way needs an entry in
// FIXED_USES. Keep this file ASCII (other characters as \u escapes): the build
// embeds it as string literals cut at fixed byte offsets.
(function () {
  'use strict';

  // A second evaluation in the same document must not reset the handler table
  // or announce the page twice.
  if (window.velm) return;

  // ---------------------------------------------------------------- state --

  const CAP_READY_MS = 3000;
  const B64_SLICE = 0x8000;
  const NO_BODY_STATUSES = [204, 205, 304];
  const NO_DRAG = 'button, a, input, textarea, select, [contenteditable], [data-velm-nodrag]';
  const MAX_VOICES = 32;

  const handlers = new Map(); // event name -> functions, in registration order
  let clipWatching = false;
  const fetchSeq = new Uint32Array(1);
  let capUses = new Map(); // API path -> {calls, events}
  const capCalls = [];
  const capEvents = [];
  let capVerdicts = null; // {calls, events} once the backend has answered
  let capReady = null;

  // -------------------------------------------------------------- helpers --

  const ignore = () => {};

  // One backend call. Always a promise, also when the payload cannot be
  // encoded or the host's __invoke throws.
  function call(method, params) {
    try {
      return Promise.resolve(window.__invoke(JSON.stringify({ method, params })));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  // Shows a handler's error as uncaught without disturbing the caller.
  function report(err) {
    if (typeof window.reportError === 'function') {
      window.reportError(err);
    } else {
      setTimeout(() => { throw err; }, 0);
    }
  }

  const isObject = (v) => v !== null && typeof v === 'object';
  const ownValue = (obj, key) =>
    (isObject(obj) && Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : undefined);
  const addDistinct = (into, items) => {
    for (const item of items) if (!into.includes(item)) into.push(item);
  };

  // One fromCharCode per slice keeps large buffers under the argument limit.
  function toBase64(bytes) {
    let bin = '';
    for (let i = 0; i < bytes.length; i += B64_SLICE) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + B64_SLICE));
    }
    return btoa(bin);
  }

  function fromBase64(text) {
    if (!text) return new Uint8Array(0);
    const bin = atob(text);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }

  // The bytes of an ArrayBuffer, or only the range a typed array or DataView
  // covers; null for anything else. The tag test also accepts buffers made in
  // another frame.
  function viewBytes(v) {
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    if (Object.prototype.toString.call(v) === '[object ArrayBuffer]') return new Uint8Array(v);
    return null;
  }

  const isBlob = (v) => typeof Blob === 'function' && v instanceof Blob;

  async function binaryBytes(v) {
    const bytes = viewBytes(v);
    if (bytes) return bytes;
    if (isBlob(v)) return new Uint8Array(await v.arrayBuffer());
    return null;
  }

  // Audio values: a missing or non-numeric value takes the default, 0 stays 0.
  const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  const given = (v) => typeof v === 'number' && Number.isFinite(v);
  const glide = (param, value, ctx, timeConstant) =>
    param.setTargetAtTime(value, ctx.currentTime, timeConstant);

  // A screen option: an entry as app.screens lists it, or its id.
  const scrId = (s) => (isObject(s) ? s.id : s);

  // --------------------------------------------------------------- events --

  function emit(msg) {
    if (msg === null || msg === undefined) return;
    const list = handlers.get(msg.event);
    if (!list) return;
    // A copy, so handlers that unsubscribe during delivery skip nobody and
    // handlers added during delivery wait for the next event.
    for (const fn of list.slice()) {
      try {
        fn(msg.data);
      } catch (err) {
        report(err);
      }
    }
  }

  function on(event, fn) {
    let list = handlers.get(event);
    if (!list) {
      list = [];
      handlers.set(event, list);
    }
    list.push(fn);
    return () => window.velm.api.off(event, fn);
  }

  function off(event, fn) {
    const list = handlers.get(event);
    if (!list) return;
    const i = list.indexOf(fn);
    if (i < 0) return;
    list.splice(i, 1);
    if (list.length === 0) handlers.delete(event);
  }

  // ---------------------------------------------------------------- fetch --

  function plainHeaders(h) {
    // fromEntries keeps a later pair of the same name and stores every name
    // as an own property (also "__proto__").
    if (typeof Headers === 'function' && h instanceof Headers) return Object.fromEntries(h);
    if (Array.isArray(h)) return Object.fromEntries(h);
    return h;
  }

  async function velmFetch(url, init) {
    const opts = init === undefined || init === null ? {} : init;
    fetchSeq[0] += 1;
    const id = 'f' + fetchSeq[0];
    const stream = !!opts.stream;

    let bodyText;
    let bodyB64;
    const body = opts.body;
    if (body === undefined || body === null) {
      // no body
    } else if (typeof body === 'string') {
      bodyText = body;
    } else if (typeof URLSearchParams === 'function' && body instanceof URLSearchParams) {
      bodyText = body.toString();
    } else {
      const bytes = await binaryBytes(body);
      if (bytes) bodyB64 = toBase64(bytes);
      else bodyText = String(body);
    }

    const head = await call('fetch', {
      url: String(url),
      id,
      stream,
      method: opts.method,
      headers: plainHeaders(opts.headers),
      redirect: opts.redirect,
      bodyText,
      bodyB64,
    });

    // These statuses cannot carry a body (the Response constructor refuses
    // one), so nothing is read or pulled for them.
    let content = null;
    if (!NO_BODY_STATUSES.includes(head.status)) {
      if (stream) {
        content = new ReadableStream({
          pull: (controller) => call('fetch.pull', { id }).then((chunk) => {
            if (chunk && chunk.done) controller.close();
            else controller.enqueue(fromBase64(chunk && chunk.bodyB64));
          }),
          cancel: () => call('fetch.cancel', { id }).then(ignore, ignore),
        }, { highWaterMark: 0 }); // pull only when the reader asks
      } else if (head.bodyB64) {
        content = fromBase64(head.bodyB64);
      }
    }

    const response = new Response(content, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    try {
      Object.defineProperty(response, 'url', { value: head.url, configurable: true });
      Object.defineProperty(response, 'redirected', { value: head.redirected, configurable: true });
    } catch (err) {
      // An engine that refuses the own properties still gets a usable Response.
    }
    return response;
  }

  function proxyURL(url) {
    return 'velm-media://proxy/?u=' + encodeURIComponent(String(url));
  }

  function fileURL(path) {
    let p = String(path);
    // Backslashes separate directories only in drive-letter and UNC paths;
    // elsewhere they are file-name characters.
    if (/^[A-Za-z]:[\\/]/.test(p) || p.startsWith('\\\\')) p = p.replace(/\\/g, '/');
    const network = p.startsWith('//');
    if (!network && !p.startsWith('/')) p = '/' + p;
    const text = p.split('/').map(encodeURIComponent).join('/').replace(/%3A/gi, ':');
    return network ? 'file:' + text : 'file://' + text;
  }

  // --------------------------------------------------------- capabilities --

  // Paths whose calls go through an inner function the scan cannot see.
  const FIXED_USES = new Map([
    ['fetch', { calls: ['fetch'], events: [] }],
    ['proxyURL', { calls: ['media.proxy'], events: [] }],
  ]);

  function buildCapUses(root) {
    const sources = new Map();
    (function walk(obj, prefix) {
      for (const key of Object.keys(obj)) {
        if (prefix === '' && key === 'capabilities') continue;
        const value = obj[key]; // runs getters: win.id yields a text
        const path = prefix + key;
        if (typeof value === 'function') sources.set(path, Function.prototype.toString.call(value));
        else if (isObject(value)) walk(value, path + '.');
      }
    })(root, '');

    const resolved = new Map();
    function resolve(path, chain) {
      if (resolved.has(path)) return resolved.get(path);
      const uses = { calls: [], events: [] };
      const fixed = FIXED_USES.get(path);
      if (fixed) {
        addDistinct(uses.calls, fixed.calls);
        addDistinct(uses.events, fixed.events);
      } else {
        const src = sources.get(path);
        for (const m of src.matchAll(/\bcall\('([^']+)'/g)) addDistinct(uses.calls, [m[1]]);
        for (const m of src.matchAll(/api\.on\('([^']+)'/g)) addDistinct(uses.events, [m[1]]);
        for (const m of src.matchAll(/window\.velm\.([\w.]+)\(/g)) {
          const other = m[1];
          if (!sources.has(other) || other.startsWith('api.') || chain.includes(other)) continue;
          const inner = resolve(other, chain.concat(other));
          addDistinct(uses.calls, inner.calls);
          addDistinct(uses.events, inner.events);
        }
      }
      resolved.set(path, uses);
      return uses;
    }

    const table = new Map();
    for (const path of sources.keys()) table.set(path, resolve(path, [path]));
    return table;
  }

  const stripVelm = (path) => {
    const p = String(path);
    return p.startsWith('velm.') ? p.slice(5) : p;
  };

  const verdictsFor = (uses) =>
    uses.calls.map((c) => ownValue(capVerdicts.calls, c))
      .concat(uses.events.map((e) => ownValue(capVerdicts.events, e)));

  function works(path) {
    const uses = capUses.get(path);
    return !!uses && capVerdicts !== null && verdictsFor(uses).every((v) => v === true);
  }

  function workingPaths() {
    if (capVerdicts === null) return [];
    return [...capUses.keys()].filter(works).sort();
  }

  const pathsUnder = (prefix) => [...capUses.keys()].filter((p) => p.startsWith(prefix));

  function answerFor(path) {
    const uses = capUses.get(path);
    if (!uses) return { ok: false, why: 'unknown' };
    if (capVerdicts === null) return { ok: false, why: 'pending' };
    const refused = verdictsFor(uses).filter((v) => v !== true);
    if (refused.length === 0) return { ok: true };
    // No verdict (or a malformed one) counts as refused by the gate.
    const gated = refused.filter((v) => !isObject(v) || v.why === 'gate');
    if (gated.length) {
      const needs = [];
      for (const v of gated) {
        const need = isObject(v) ? v.needs : undefined;
        if (need !== undefined && need !== null && need !== '') addDistinct(needs, [need]);
      }
      return { ok: false, why: 'gate', needs };
    }
    return { ok: false, why: refused[0].why, feature: refused[0].feature };
  }

  function capGet(path) {
    const p = stripVelm(path);
    if (!p.endsWith('.*')) return answerFor(p);
    const under = pathsUnder(p.slice(0, -1));
    const pick = under.find(works) || under[0];
    return answerFor(pick !== undefined ? pick : p.slice(0, -2));
  }

  function capCan(path) {
    const p = stripVelm(path);
    if (!p.endsWith('.*')) return works(p);
    return pathsUnder(p.slice(0, -1)).some(works);
  }

  const verdictTable = (answer, key) => {
    const t = isObject(answer) ? answer[key] : undefined;
    return isObject(t) ? t : {};
  };

  // Settles without error: a refused or failed exchange keeps the old verdicts.
  function exchange() {
    const before = workingPaths();
    return call('client.capabilities', { calls: capCalls, events: capEvents }).then((answer) => {
      capVerdicts = { calls: verdictTable(answer, 'calls'), events: verdictTable(answer, 'events') };
      const after = workingPaths();
      const added = after.filter((p) => !before.includes(p));
      const removed = before.filter((p) => !after.includes(p));
      if (added.length || removed.length) {
        window.__emit({ event: 'capabilities-change', data: { added, removed } });
      }
    }).catch(ignore);
  }

  // --------------------------------------------------- requirements prompt --

  async function promptMissing(ids, opts = {}) {
    const o = opts || {};
    const list = await call('system.requirements', { ids: ids || null });
    const missing = (Array.isArray(list) ? list : []).filter((e) => isObject(e) && !e.ok);
    if (missing.length === 0) return { missing: [], copied: false };

    const installs = missing.map((e) => e.install).filter(isObject);
    const manager = installs[0];
    const packages = [];
    for (const install of installs) {
      if (Array.isArray(install.packages)) addDistinct(packages, install.packages);
    }
    let command = null;
    if (manager && packages.length) {
      const own = Array.isArray(manager.packages) ? manager.packages[0] : undefined;
      const text = typeof manager.command === 'string' ? manager.command : '';
      const at = own ? text.indexOf(own) : -1;
      command = at >= 0 ? text.slice(0, at) + packages.join(' ') : text;
    }

    let detail = missing.map((e) => '\u2022 ' + e.feature + ' \u2014 ' + e.detail).join('\n\n');
    if (command) detail += '\n\n' + command;
    const title = o.title !== undefined && o.title !== null ? o.title
      : missing.length === 1 ? missing[0].feature + ' needs a system package'
        : 'Some features need system packages';

    if (!command) {
      await call('dialog.alert', { message: title, detail });
      return { missing, copied: false };
    }
    const yes = await call('dialog.confirm', {
      message: title,
      detail,
      ok: o.ok || 'Copy install command',
      cancel: o.cancel || 'Not now',
    });
    if (!yes) return { missing, copied: false };
    try {
      await call('clip.write', { text: command });
    } catch (err) {
      return { missing, copied: false };
    }
    return { missing, copied: true };
  }

  // ---------------------------------------------------------- coded starts --

  function codedResult(what, answer) {
    if (isObject(answer) && answer.ok) return;
    const code = (isObject(answer) && answer.code) || 'failed';
    const message = (isObject(answer) && answer.message) || what + ': ' + code;
    const err = new Error(message);
    err.code = code;
    throw err;
  }

  // --------------------------------------------------------------- dialogs --

  function dialogOpts(name, opts, textForm) {
    if (opts === undefined || opts === null) return {};
    if (textForm && typeof opts === 'string') return { detail: opts };
    if (typeof opts === 'object' && !Array.isArray(opts)) return opts;
    throw new TypeError('velm.dialog.' + name + '(message, opts): opts must be an object' +
      (textForm ? ' or a detail string' : '') +
      ', got ' + (Array.isArray(opts) ? 'an array' : typeof opts));
  }

  // ---------------------------------------------------- page filter chain --

  const CHAIN_GLIDE = 0.015;

  function pageChain(ctx) {
    const input = ctx.createGain();
    const output = ctx.createGain();
    // Two explicit channels, so a mono source reaches both sides.
    const balance = ctx.createGain();
    balance.channelCount = 2;
    balance.channelCountMode = 'explicit';
    const split = ctx.createChannelSplitter(2);
    const left = ctx.createGain();
    const right = ctx.createGain();
    const merge = ctx.createChannelMerger(2);
    balance.connect(split);
    split.connect(left, 0);
    split.connect(right, 1);
    left.connect(merge, 0, 0);
    right.connect(merge, 0, 1);
    merge.connect(output);

    let entries = [];
    let nodes = [];

    const setValues = (node, f, smooth) => {
      const put = (param, value) => {
        if (smooth) glide(param, value, ctx, CHAIN_GLIDE);
        else param.value = value;
      };
      if (f.type === 'gain') {
        put(node.gain, num(f.gain, 1));
      } else {
        put(node.frequency, num(f.freq, 1000));
        put(node.Q, num(f.q, 1));
        put(node.gain, num(f.gain, 0));
      }
    };

    function filters(list) {
      input.disconnect();
      for (const node of nodes) node.disconnect();
      entries = (Array.isArray(list) ? list : []).map((f) => ({ ...f }));
      nodes = entries.map((f) => {
        let node;
        if (f.type === 'gain') {
          node = ctx.createGain();
        } else {
          node = ctx.createBiquadFilter();
          node.type = f.type || 'peaking';
        }
        setValues(node, f, false);
        return node;
      });
      let prev = input;
      for (const node of nodes) {
        prev.connect(node);
        prev = node;
      }
      prev.connect(balance);
      return true;
    }

    function filter(index, patch) {
      const node = nodes[index];
      if (!node) return true;
      const merged = { ...entries[index], ...patch };
      if (isObject(patch) && patch.type !== undefined && patch.type !== entries[index].type) {
        const list = entries.slice();
        list[index] = merged;
        return filters(list);
      }
      entries[index] = merged;
      setValues(node, merged, true);
      return true;
    }

    function setBalance(v) {
      let b = Number(v);
      if (Number.isNaN(b)) b = 0;
      b = Math.min(1, Math.max(-1, b));
      glide(left.gain, b > 0 ? 1 - b : 1, ctx, CHAIN_GLIDE);
      glide(right.gain, b < 0 ? 1 + b : 1, ctx, CHAIN_GLIDE);
      return true;
    }

    function clear() {
      filters([]);
      setBalance(0);
      return true;
    }

    filters([]);
    return { input, output, filters, filter, balance: setBalance, clear };
  }

  // ------------------------------------------------------------- the API --

  const velm = {
    api: {
      call: (method, params) => call(method, params),
      on,
      off,
    },

    log: (msg) => call('log', { msg }),
    quit: () => call('quit'),
    notify: (title, body, opts = {}) => call('notify', { title, body, ...opts }),

    fetch: (url, init) => velmFetch(url, init),
    proxyURL,
    fileURL,

    capabilities: {
      get ready() { return capReady; },
      can: capCan,
      get: capGet,
      list: workingPaths,
      onChange: (fn) => window.velm.api.on('capabilities-change', fn),
      refresh: () => exchange(),
    },

    system: {
      os: () => {
        const ua = String(navigator.userAgent);
        if (/windows/i.test(ua)) return 'windows';
        if (/Linux|X11/.test(ua)) return 'linux';
        return 'macos';
      },
      isMacOS: () => window.velm.system.os() === 'macos',
      isWindows: () => window.velm.system.os() === 'windows',
      isLinux: () => window.velm.system.os() === 'linux',
      info: () => call('system.info'),
      architecture: () => call('system.info').then((r) => (isObject(r) ? r.arch : undefined)),
      capabilities: () => call('system.capabilities'),
      locale: () => call('system.locale'),
      battery: () => call('system.battery'),
      wifi: () => call('system.wifi'),
      idleTime: () => call('system.idleTime'),
      requirements: (ids, opts = {}) =>
        call('system.requirements', { ids: ids || null, refresh: !!(opts && opts.refresh) }),
      missing: (ids) => call('system.requirements', { ids: ids || null })
        .then((list) => (Array.isArray(list) ? list : []).filter((e) => isObject(e) && !e.ok)),
      promptMissing,
    },

    win: {
      get id() { return window.__VELM_WIN || 'main'; },
      open: (id, opts = {}) => call('win.open', { id, ...opts }),
      close: (id) => call('win.close', id ? { id } : {}),
      windows: () => call('win.windows'),
      setTitle: (title) => call('win.setTitle', { title }),
      setSize: (width, height, opts) =>
        call('win.setSize', { width, height, units: opts ? opts.units : undefined }),
      hide: (opts) => call('win.hide', opts || {}),
      show: (opts) => call('win.show', opts || {}),
      center: () => call('win.center'),
      minimize: () => call('win.minimize'),
      fullscreen: () => call('win.fullscreen'),
      ensureOnScreen: () => call('win.ensureOnScreen'),
      restore: () => call('win.restore'),
      zoom: () => call('win.zoom'),
      print: () => call('win.print'),
      stopFind: () => call('win.stopFind'),
      setAlwaysOnTop: (enabled) => call('win.setAlwaysOnTop', { enabled }),
      setResizable: (enabled) => call('win.setResizable', { enabled }),
      setClickThrough: (enabled) => call('win.setClickThrough', { enabled }),
      setAllSpaces: (enabled) => call('win.setAllSpaces', { enabled }),
      setHideOnClose: (enabled) => call('win.setHideOnClose', { enabled }),
      setMinSize: (width, height) => call('win.setMinSize', { width, height }),
      setZoom: (factor) => call('win.setZoom', { factor }),
      setLevel: (level) => call('win.setLevel', { level }),
      setPosition: (x, y, opts) => call('win.setPosition', {
        x,
        y,
        screen: scrId(opts ? opts.screen : undefined),
        units: opts ? opts.units : undefined,
      }),
      setFullscreen: (enabled, opts) =>
        call('win.setFullscreen', { enabled, screen: scrId(opts ? opts.screen : undefined) }),
      getState: () => call('win.getState'),
      onState: (fn) => window.velm.api.on('window-state', fn),
      setChrome: (opts) => call('win.setChrome', opts),
      startDrag: (opts) => (opts && opts.files ? call('win.dragOut', opts) : call('win.startDrag', opts)),
      startResize: (edge) => call('win.startResize', { edge }),
      dragOut: (opts) => call('win.dragOut', opts),
      printToPDF: (path) => call('win.printToPDF', { path }),
      find: (term, opts = {}) => call('win.find', {
        term,
        forward: !(opts && opts.forward === false),
        matchCase: !!(opts && opts.matchCase),
      }),
      menu: {
        set: (menus) => call('win.menu.set', { menus }),
        reset: () => call('win.menu.reset'),
        update: (id, patch = {}) => call('win.menu.update', { id, ...patch }),
        get: (id) => call('win.menu.get', { id }),
      },
      onDrop: (fn) => window.velm.api.on('drop', (d) => fn(isObject(d) ? d.paths : undefined)),
      share: (opts) => call('win.share', opts || {}),
    },

    menu: {
      set: (menus) => call('menu.set', { menus }),
      on: (fn) => window.velm.api.on('menu', (d) => fn(isObject(d) ? d.id : undefined)),
      update: (id, patch = {}) => call('menu.update', { id, ...patch }),
      get: (id) => call('menu.get', { id }),
      setContext: (items) => call('menu.setContext', { items }),
      onContext: (fn) => window.velm.api.on('contextmenu', (d) => fn(isObject(d) ? d.id : undefined)),
    },

    store: {
      get: (key) => call('store.get', { key }),
      set: (key, value) => call('store.set', { key, value }),
      delete: (key) => call('store.delete', { key }),
      all: () => call('store.all'),
    },

    hotkey: {
      register: (id, combo) => call('hotkey.register', { id, combo }),
      unregister: (id) => call('hotkey.unregister', { id }),
      on: (fn) => window.velm.api.on('hotkey', (d) => fn(isObject(d) ? d.id : undefined)),
    },

    audio: {
      filters: (list) => call('audio.filters', { filters: list || [] }),
      filter: (index, patch) => call('audio.filterSet', { index, filter: patch || {} }),
      balance: (v) => call('audio.balance', { value: v }),
      clear: () => call('audio.balance', { value: 0 })
        .then(() => call('audio.filters', { filters: [] })),
      pageChain: (ctx) => pageChain(ctx),
      sampler: {
        load: async (name, source) => {
          const params = { name: String(name) };
          if (typeof source === 'string') {
            params.path = source;
          } else {
            const bytes = await binaryBytes(source);
            if (!bytes) throw new Error('sampler.load: pass a path or an ArrayBuffer');
            params.bytesB64 = toBase64(bytes);
          }
          return call('sampler.load', params);
        },
        play: (name, opts = {}) => call('sampler.play', { name: String(name), ...opts }).then((r) => {
          if (!isObject(r) || r.id === undefined || r.id === null) {
            throw new Error('sampler.play: the answer has no voice id');
          }
          const id = r.id;
          return {
            id,
            set: (patch) => call('sampler.set', { id, ...patch }),
            stop: () => call('sampler.stop', { id }),
          };
        }),
        stopAll: () => call('sampler.stopAll'),
        master: (v) => call('sampler.master', { value: v }),
        unload: (name) => call('sampler.unload', { name: String(name) }),
      },
    },

    audioTap: {
      start: (opts = {}) => call('audioTap.start', opts).then((r) => {
        codedResult('audioTap', r);
        return true;
      }),
      stop: () => call('audioTap.stop'),
      on: (fn) => window.velm.api.on('audio-tap', fn),
    },

    clipboard: {
      read: () => call('clip.read'),
      write: (data) => call('clip.write', data),
      changeCount: () => call('clip.changeCount'),
      watch: (intervalMs) => {
        clipWatching = true;
        return call('clip.watch', { intervalMs });
      },
      unwatch: () => {
        clipWatching = false;
        return call('clip.unwatch');
      },
      onChange: (fn) => {
        // Subscribing alone must be enough to hear changes.
        if (!clipWatching) window.velm.clipboard.watch().catch(ignore);
        return window.velm.api.on('clipboard-change', fn);
      },
    },

    macos: {
      applescript: (source) => call('macos.applescript', { source }),
      quickLook: (paths) => call('macos.quickLook', { paths }),
      ocr: (path) => call('macos.ocr', { path }),
      recorder: {
        start: (opts) => call('macos.recorder.start', opts || {}),
        stop: () => call('macos.recorder.stop'),
      },
      ai: {
        availability: () => call('macos.ai.availability'),
        generate: (prompt, opts) => {
          if (opts && opts.tools !== undefined && opts.tools !== null) {
            console.warn('velm.macos.ai.generate: `tools` only works from the backend ' +
              '(app.macos.ai.generate) \u2014 ignored here');
          }
          return call('macos.ai.generate', { prompt, instructions: opts ? opts.instructions : undefined });
        },
      },
      selectedText: () => call('macos.selectedText'),
      otherWindows: () => call('macos.otherWindows'),
      moveWindow: (pid, rect) => call('macos.moveWindow', { pid, ...rect }),
    },

    dialog: {
      openFile: (opts = {}) => call('dialog.openFile', { types: opts ? opts.types : undefined }),
      openFiles: (opts = {}) => call('dialog.openFiles', { types: opts ? opts.types : undefined }),
      pickFolder: () => call('dialog.pickFolder'),
      saveFile: (opts = {}) => call('dialog.saveFile', {
        types: opts ? opts.types : undefined,
        name: opts ? opts.name : undefined,
      }),
      alert: async (message, opts) =>
        call('dialog.alert', { message, ...dialogOpts('alert', opts, true) }),
      confirm: async (message, opts) =>
        call('dialog.confirm', { message, ...dialogOpts('confirm', opts, true) }),
      prompt: async (message, opts) =>
        call('dialog.prompt', { message, ...dialogOpts('prompt', opts, false) }),
    },

    theme: {
      get: () => call('theme.get'),
      on: (fn) => window.velm.api.on('theme', (d) => fn(isObject(d) ? d.dark : undefined)),
    },

    app: {
      info: () => call('app.info'),
      onOpenUrl: (fn) => window.velm.api.on('open-url', (d) => fn(isObject(d) ? d.url : undefined)),
      onOpenFiles: (fn) => window.velm.api.on('open-files', (d) => fn(isObject(d) ? d.paths : undefined)),
      onNotificationClick: (fn) =>
        window.velm.api.on('notification-click', (d) => fn(isObject(d) ? d.id : undefined)),
      onNotificationAction: (fn) => window.velm.api.on('notification-action', fn),
      update: {
        check: () => call('update.check'),
        install: () => call('update.install'),
      },
      keystroke: (combo) => call('app.keystroke', { combo }),
      paste: () => call('app.paste'),
      permissions: {
        check: (name) => call('perm.check', { name }),
        request: (name) => call('perm.request', { name }),
      },
      mousePosition: () => call('app.mouse'),
      mouseTracking: {
        start: () => call('app.mouseTracking.start').then((r) => {
          codedResult('mouseTracking', r);
          return { ok: true };
        }),
        stop: () => call('app.mouseTracking.stop'),
      },
      screens: () => call('app.screens'),
      screenAt: (x, y) => call('app.screenAt', { x, y }),
      screenFor: (rect) => call('app.screenFor', { rect }),
      foregroundScreen: () => call('app.foregroundScreen'),
      matchScreen: (saved) => call('app.matchScreen', { saved }),
      onScreensChanged: (fn) => window.velm.api.on('screens-changed', fn),
      paths: () => call('app.paths'),
      setAsDefaultHandler: (ext) => call('app.setAsDefaultHandler', { ext }),
      shell: {
        open: (target) => call('shell.open', { target }),
        reveal: (path) => call('shell.reveal', { path }),
        trash: (path) => call('shell.trash', { path }),
      },
      launchAtLogin: {
        get: () => call('login.get'),
        set: (enabled) => call('login.set', { enabled }),
      },
      badge: (text) => call('app.badge', { text }),
      attention: (opts) => call('app.attention', opts || {}),
      icon: (path) => call('app.icon', { path }),
      progress: (value) => call('app.progress', { value }),
      presence: (mode) => call('app.presence', { mode }),
      power: {
        preventSleep: (reason, opts) => call('power.prevent', { reason, ...opts }),
        allowSleep: () => call('power.allow'),
      },
      frontmostApp: () => call('app.frontmost'),
      spotlight: (query) => call('app.spotlight', { query }),
      beep: () => call('sound.play', {}),
      playSound: (target) => call('sound.play', { target }),
      captureScreen: (screenId) => call('app.captureScreen', { screenId }),
      pickColor: () => call('app.pickColor'),
      thumbnail: (path, size) => call('app.thumbnail', { path, size }),
      secrets: {
        get: (key) => call('secrets.get', { key }),
        set: (key, value) => call('secrets.set', { key, value }),
        delete: (key) => call('secrets.delete', { key }),
      },
      authenticate: (reason) => call('app.authenticate', { reason }),
      nowPlaying: {
        set: (info) => call('nowplaying.set', info || {}),
        clear: () => call('nowplaying.clear'),
      },
      onMediaKey: (fn) => window.velm.api.on('media-key', fn),
      say: (text, opts) => call('app.say', { text, ...opts }),
      stopSpeaking: () => call('app.stopSpeaking'),
      voices: () => call('app.voices'),
    },

    tray: {
      set: (tray) => call('tray.set', tray),
      remove: () => call('tray.remove'),
      position: () => call('tray.position'),
      on: (fn) => window.velm.api.on('tray', (d) => fn(isObject(d) ? d.id : undefined)),
      onClick: (fn) => window.velm.api.on('trayclick', () => fn()),
    },
  };

  // --------------------------------------------------------- sampler host --

  // The backend drives one mixer in the main window's page by evaluating
  // scripts that call these functions; results go back as calls.
  const SAMPLER_VOICE_GLIDE = 0.005;
  const SAMPLER_FADE = 0.01;
  const SAMPLER_FADE_STOP = 0.05;
  const SAMPLER_MASTER_GLIDE = 0.015;

  function makeSamplerHost() {
    let ctx = null;
    let master = null;
    let masterValue = 1;
    let seq = 1;
    const buffers = new Map(); // name -> AudioBuffer
    const voices = new Map(); // id -> {source, gain, panner, name, seq}

    function audio() {
      if (!ctx) {
        const Ctx = window.AudioContext || window.webkitAudioContext;
        ctx = new Ctx();
        master = ctx.createGain();
        master.gain.value = masterValue;
        master.connect(ctx.destination);
      }
      if (ctx.state === 'suspended') {
        try {
          Promise.resolve(ctx.resume()).catch(ignore);
        } catch (err) {
          // resuming is best effort; the next use asks again
        }
      }
      return ctx;
    }

    async function readFile(name, path) {
      try {
        const res = await fetch(fileURL(path));
        if (!res.ok) throw new Error('http ' + res.status);
        return await res.arrayBuffer();
      } catch (err) {
        const answer = await call('sampler.bytes', { name });
        return fromBase64(answer && answer.b64).buffer;
      }
    }

    function stopFaded(id) {
      const v = voices.get(id);
      if (!v) return;
      voices.delete(id);
      try {
        const t = ctx.currentTime;
        v.gain.gain.cancelScheduledValues(t);
        v.gain.gain.setTargetAtTime(0, t, SAMPLER_FADE);
        v.source.stop(t + SAMPLER_FADE_STOP);
      } catch (err) {
        // already stopped
      }
    }

    function stopNow(id) {
      const v = voices.get(id);
      if (!v) return;
      voices.delete(id);
      try {
        v.source.stop();
      } catch (err) {
        // already stopped
      }
    }

    return {
      load(name, path) {
        (async () => {
          const bytes = await readFile(name, path);
          // Some engines never settle decodeAudioData on an empty buffer.
          if (!bytes.byteLength) throw new Error('no audio data');
          const buffer = await audio().decodeAudioData(bytes);
          buffers.set(name, buffer);
          await call('sampler.hostResult', { name, ok: true });
        })().catch((err) => {
          const error = err && err.message ? err.message : String(err);
          return call('sampler.hostResult', { name, ok: false, error });
        }).catch(ignore);
      },

      play(id, name, vol, pan, rate, loop) {
        const buffer = buffers.get(name);
        if (!buffer) return;
        const c = audio();
        // A reused id must not leave its old voice playing out of reach.
        stopFaded(id);
        while (voices.size >= MAX_VOICES) {
          let oldest = null;
          for (const [vid, v] of voices) if (oldest === null || v.seq < voices.get(oldest).seq) oldest = vid;
          stopFaded(oldest);
        }
        const source = c.createBufferSource();
        source.buffer = buffer;
        source.playbackRate.value = num(rate, 1);
        source.loop = !!loop;
        const gain = c.createGain();
        gain.gain.value = num(vol, 1);
        const panner = c.createStereoPanner();
        panner.pan.value = num(pan, 0);
        source.connect(gain);
        gain.connect(panner);
        panner.connect(master);
        const voice = { source, gain, panner, name, seq: seq++ };
        source.onended = () => {
          if (voices.get(id) === voice) voices.delete(id);
          for (const node of [source, gain, panner]) {
            try { node.disconnect(); } catch (err) { /* already disconnected */ }
          }
        };
        voices.set(id, voice);
        source.start();
      },

      set(id, vol, pan, rate) {
        const v = voices.get(id);
        if (!v) return;
        if (given(vol)) glide(v.gain.gain, vol, ctx, SAMPLER_VOICE_GLIDE);
        if (given(pan)) glide(v.panner.pan, pan, ctx, SAMPLER_VOICE_GLIDE);
        if (given(rate)) v.source.playbackRate.value = rate;
      },

      stop(id) {
        stopFaded(id);
      },

      stopAll() {
        for (const id of [...voices.keys()]) stopFaded(id);
      },

      master(v) {
        masterValue = num(v, masterValue);
        if (master) glide(master.gain, masterValue, ctx, SAMPLER_MASTER_GLIDE);
      },

      unload(name) {
        buffers.delete(name);
        for (const [id, v] of [...voices]) if (v.name === name) stopNow(id);
      },
    };
  }

  // ----------------------------------------------------- window chrome --

  function onDragPress(e) {
    if (e.button !== 0) return;
    const target = e.target;
    if (!target || typeof target.closest !== 'function') return;
    if (!target.closest('[data-velm-drag]') || target.closest(NO_DRAG)) return;
    call(e.detail === 2 ? 'win.zoom' : 'win.startDrag').catch(ignore);
  }

  const GRIP = 5;
  const GRIPS = [
    ['nw', 'nwse-resize', { left: 0, top: 0, width: GRIP, height: GRIP }],
    ['ne', 'nesw-resize', { right: 0, top: 0, width: GRIP, height: GRIP }],
    ['sw', 'nesw-resize', { left: 0, bottom: 0, width: GRIP, height: GRIP }],
    ['se', 'nwse-resize', { right: 0, bottom: 0, width: GRIP, height: GRIP }],
    ['n', 'ns-resize', { left: GRIP, right: GRIP, top: 0, height: GRIP }],
    ['s', 'ns-resize', { left: GRIP, right: GRIP, bottom: 0, height: GRIP }],
    ['w', 'ew-resize', { top: GRIP, bottom: GRIP, left: 0, width: GRIP }],
    ['e', 'ew-resize', { top: GRIP, bottom: GRIP, right: 0, width: GRIP }],
  ];

  function mountGrips() {
    const root = document.documentElement;
    const body = document.body;
    if (!body) return;
    if ((root && root.hasAttribute('data-velm-noresize')) || body.hasAttribute('data-velm-noresize')) return;
    if (document.getElementById('__velmGrips')) return;
    const host = document.createElement('div');
    host.id = '__velmGrips';
    host.style.cssText = 'position:fixed;inset:0;z-index:2147483647;pointer-events:none';
    for (const [edge, cursor, box] of GRIPS) {
      const strip = document.createElement('div');
      const place = Object.keys(box).map((k) => k + ':' + box[k] + 'px').join(';');
      strip.style.cssText = 'position:absolute;pointer-events:auto;cursor:' + cursor + ';' + place;
      strip.addEventListener('mousedown', (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.stopPropagation();
        call('win.startResize', { edge }).catch(ignore);
      });
      host.appendChild(strip);
    }
    body.appendChild(host);
  }

  // The shim's frameless flag is only a hint: the window's own state decides.
  function setUpGrips() {
    call('win.getState').then((state) => {
      if (!isObject(state) || !isObject(state.chrome) || state.chrome.frame !== false) return;
      if (state.resizable === false) return;
      if (document.body) mountGrips();
      else document.addEventListener('DOMContentLoaded', mountGrips, { once: true });
    }).catch(ignore);
  }

  // -------------------------------------------------------------- start-up --

  window.velm = velm;
  window.__emit = emit;
  window.__velmSampler = makeSamplerHost();

  capUses = buildCapUses(velm);
  for (const uses of capUses.values()) {
    addDistinct(capCalls, uses.calls);
    addDistinct(capEvents, uses.events);
  }

  const firstExchange = exchange();
  capReady = new Promise((resolve) => {
    setTimeout(() => resolve(), CAP_READY_MS);
    firstExchange.then(() => resolve());
  });

  call('client.hello').catch(ignore);

  window.addEventListener('mousedown', onDragPress);

  if (typeof window.__VELM_FRAMELESS === 'boolean') setUpGrips();
})();
