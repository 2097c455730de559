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
