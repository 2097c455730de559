// velmor demo page.
//
// Every card is a small module in cards/, registered with card({...}): an
// id, a title, a hint, an icon and mount(ui), which fills ui.body and settles
// once the card has its first answers (its text becomes the card's status).
// To add a card, add its file to cards/ and a <script> line for it to
// index.html (the cards show in that order); nothing else needs to change.
// This file is loaded first and mounts the cards once the document is read.
//
// When every card has settled, the page tells the backend with the call
// "demo.ready" (the backend prints "demo: page ready"); once a frame with
// every card's answer has been drawn, with "demo.painted" (the backend
// prints "demo: page painted"), which is when a screenshot shows them.
(() => {
  'use strict';

  const velm = window.velm;
  const cards = [];
  const card = (def) => cards.push(def);

  // ------------------------------------------------------------- helpers --

  // h('div', {class: 'x', onclick: fn}, child, 'text', ...)
  function h(tag, attrs, ...children) {
    const el = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
      else if (k === 'class') el.className = v;
      else el.setAttribute(k, v === true ? '' : v);
    }
    for (const c of children.flat()) {
      if (c === undefined || c === null || c === false) continue;
      el.append(c instanceof Node ? c : String(c));
    }
    return el;
  }

  // A <dl> of [label, value] pairs; empty values show as a dash.
  function facts(pairs) {
    return h('dl', { class: 'facts' }, pairs.flatMap(([k, v]) => [
      h('dt', null, k),
      h('dd', null, v === undefined || v === null || v === '' ? '\u2013' : v),
    ]));
  }

  // What the backend said when it refused a call.
  function errorText(err) {
    if (err === undefined || err === null) return 'failed';
    if (typeof err === 'string') return err;
    if (typeof err.error === 'string') return err.error;
    if (typeof err.message === 'string') return err.message;
    return JSON.stringify(err);
  }

  const clock = (t) => new Date(t === undefined ? Date.now() : t).toLocaleTimeString([], { hour12: false });

  function bytes(n) {
    if (n < 1024) return n + ' B';
    if (n < 1024 * 1024) return (n / 1024).toFixed(1) + ' KiB';
    return (n / 1024 / 1024).toFixed(1) + ' MiB';
  }

  // Values typed into the store editor: JSON when it parses, else text.
  function parseValue(text) {
    try {
      return JSON.parse(text);
    } catch (err) {
      return text;
    }
  }

  // Keeps at most `max` children, newest first.
  function prepend(list, item, max) {
    const empty = list.querySelector('.empty');
    if (empty) empty.remove();
    list.prepend(item);
    while (list.children.length > max) list.lastElementChild.remove();
  }

  const emptyRow = (text) => h('li', { class: 'empty' }, text);

  const ICONS = {
    app: 'M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z',
    system: 'M3 5h18v11H3zM8 20h8M12 16v4',
    store: 'M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3zM4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3',
    log: 'M5 6h14M5 10h14M5 14h9M5 18h6',
    fetch: 'M12 3v12M7 10l5 5 5-5M4 20h16',
    events: 'M3 12h4l3-7 4 14 3-7h4',
    capabilities: 'M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6zM8.5 12l2.5 2.5 4.5-5',
    screens: 'M2 5h12v9H2zM16 8h6v7h-6zM6 18h4M18 18h2',
    winops: 'M3 4h18v16H3zM3 8h18M14 12l4 4M18 12v4h-4',
    windows: 'M3 3h12v10H3zM9 11h12v10H9zM3 6h12M9 14h12',
    services: 'M12 2v4M12 18v4M4.9 4.9l2.8 2.8M16.3 16.3l2.8 2.8M2 12h4M18 12h4M12 8a4 4 0 100 8 4 4 0 000-8z',
    web: 'M12 3a9 9 0 100 18 9 9 0 000-18zM3 12h18M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9c-2.5-2.5-3.5-5.5-3.5-9s1-6.5 3.5-9z',
    clipboard: 'M9 3h6v3H9zM9 4.5H5V21h14V4.5h-4M8 11h8M8 15h6',
    desktop: 'M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9M10.3 21a1.9 1.9 0 0 0 3.4 0',
  };

  function icon(name) {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '2');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', ICONS[name] || ICONS.app);
    svg.append(path);
    return svg;
  }

  function applyTheme(dark) {
    document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  }

  // What the cards in cards/ share; each registers itself with card().
  window.demoPage = { velm, card, h, facts, errorText, clock, bytes, parseValue, prepend, emptyRow };

  // --------------------------------------------------------------- start --

  function mountCard(def, grid) {
    const status = h('span', { class: 'pill wait' }, 'loading');
    const body = h('div', { class: 'card-body' });
    grid.append(h('section', { class: 'card' + (def.wide ? ' wide' : ''), id: 'card-' + def.id },
      h('header', { class: 'card-head' },
        h('div', { class: 'card-icon' }, icon(def.icon)),
        h('div', { class: 'card-title' }, h('h2', null, def.title), h('p', null, def.hint)),
        status),
      body));
    const ui = {
      body,
      status(kind, text) {
        status.className = 'pill ' + kind;
        status.textContent = text;
        status.title = text;
      },
    };
    return Promise.resolve()
      .then(() => def.mount(ui))
      .then((text) => ui.status('ok', text || 'ready'), (err) => {
        ui.status('bad', errorText(err));
        throw err;
      });
  }

  async function start() {
    const grid = document.getElementById('cards');
    const connection = document.getElementById('connection');
    if (!velm) {
      document.getElementById('offline').hidden = false;
      connection.className = 'pill off';
      connection.textContent = 'no backend';
      return;
    }
    velm.theme.on(applyTheme);
    velm.theme.get().then((t) => applyTheme(!!(t && t.dark)), () => {});
    const quit = document.getElementById('quit');
    quit.disabled = false;
    quit.addEventListener('click', () => velm.quit());

    const results = await Promise.allSettled(cards.map((def) => mountCard(def, grid)));
    // A card file that did not load, or threw before registering, fails too
    // (its id is its file name).
    const registered = new Set(cards.map((def) => def.id));
    const missing = [...document.querySelectorAll('script[src^="cards/"]')]
      .map((s) => s.getAttribute('src').replace(/^cards\/|\.js$/g, ''))
      .filter((id) => !registered.has(id));
    const failed = missing.concat(cards.filter((def, i) => results[i].status === 'rejected').map((def) => def.id));
    connection.className = 'pill ' + (failed.length ? 'bad' : 'ok');
    connection.textContent = failed.length ? failed.length + ' card(s) failed' : 'backend connected';
    velm.api.call('demo.ready', { cards: cards.length, failed }).catch(() => {});
    // A frame callback runs before the frame it belongs to is drawn: once the
    // second one runs, the frame of the first, with these answers, is on
    // screen.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const waiting = grid.querySelectorAll('.card-head .pill.wait').length;
    velm.api.call('demo.painted', { cards: cards.length, waiting }).catch(() => {});
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
