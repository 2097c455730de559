// velmor demo page.
//
// Every card is a small module registered with card({...}): an id, a title,
// a hint, an icon and mount(ui), which fills ui.body and settles once the
// card has its first answers (its text becomes the card's status). To add a
// card, add one more card({...}) block; nothing else needs to change.
//
// When every card has settled, the page tells the backend with the call
// "demo.ready" (the backend prints "demo: page ready").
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

  // ---------------------------------------------------------------- cards --

  card({
    id: 'app',
    title: 'App',
    hint: 'velm.app.info() \u00b7 velm.theme',
    icon: 'app',
    async mount(ui) {
      const [info, theme] = await Promise.all([velm.app.info(), velm.theme.get().catch(() => null)]);
      const themeText = h('span', null, theme ? (theme.dark ? 'dark' : 'light') : 'unknown');
      velm.theme.on((dark) => {
        themeText.textContent = dark ? 'dark' : 'light';
      });
      ui.body.append(facts([
        ['Name', info.name],
        ['Version', info.version],
        ['velmor', info.velmor],
        ['Runtime', info.runtime],
        ['Window', velm.win.id],
        ['Theme', themeText],
        // Marks around the path keep its slashes in place in the
        // right-to-left box that clips it from the left.
        ['Settings', h('span', { class: 'mono clip', title: info.store }, '\u200e' + info.store + '\u200e')],
      ]));
      return 'v' + info.version;
    },
  });

  card({
    id: 'system',
    title: 'System',
    hint: 'velm.system.info()',
    icon: 'system',
    async mount(ui) {
      const s = await velm.system.info();
      ui.body.append(facts([
        ['OS', s.os + (velm.system.os() === s.os ? '' : ' (page sees ' + velm.system.os() + ')')],
        ['Distribution', s.distro],
        ['Kernel', s.kernel],
        ['Architecture', s.arch],
        ['Session', s.session],
        ['Desktop', s.desktop],
        ['Host', s.hostname],
      ]));
      return s.arch;
    },
  });

  card({
    id: 'events',
    title: 'Events',
    hint: 'pushed with EVAL \u00b7 velm.api.on(\'tick\')',
    icon: 'events',
    mount(ui) {
      const count = h('div', { class: 'count' }, '0', h('small', null, 'ticks'));
      const beats = h('div', { class: 'beats', 'aria-hidden': 'true' });
      const detail = h('p', { class: 'note' }, 'Waiting for the first tick\u2026');
      const feed = h('ul', { class: 'list' }, emptyRow('No events yet'));
      ui.body.append(h('div', { class: 'ticker' }, count, beats), detail, feed);

      let last = 0;
      const note = (name, text) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock())), 3);

      velm.theme.on((dark) => note('theme', dark ? 'dark' : 'light'));
      velm.api.on('input', (e) => { if (e.kind) note(e.kind, e.id); });
      velm.capabilities.onChange((c) => note('capabilities', '+' + c.added.length + ' \u2212' + c.removed.length));

      return new Promise((resolve, reject) => {
        const late = setTimeout(() => reject(new Error('no tick within 15 s')), 15000);
        velm.api.on('tick', (t) => {
          count.firstChild.textContent = String(t.n);
          const gap = last ? Math.max(0.2, Math.min(1, (t.at - last) / 4000)) : 0.5;
          last = t.at;
          beats.append(h('span', { style: 'height:' + Math.round(gap * 100) + '%' }));
          while (beats.children.length > 16) beats.firstElementChild.remove();
          detail.textContent = 'Last tick at ' + clock(t.at) + ' \u00b7 backend up ' + Math.round(t.uptime) + ' s';
          note('tick', '#' + t.n);
          ui.status('ok', 'live');
          clearTimeout(late);
          resolve('live');
        });
      });
    },
  });

  // The screen list as the launcher lays it out in points, and the events
  // the desktop sends the application as a whole.
  card({
    id: 'screens',
    title: 'Screens & system',
    hint: 'velm.app.screens() \u00b7 SYS screens, theme, sleep, wake',
    icon: 'screens',
    wide: true,
    async mount(ui) {
      const map = h('div', { class: 'screen-map', role: 'img', 'aria-label': 'screen layout' });
      const list = h('ul', { class: 'list screen-list' }, emptyRow('Asking the launcher for its screens\u2026'));
      const feed = h('ul', { class: 'list' }, emptyRow('No system events yet'));
      ui.body.append(h('div', { class: 'screens' }, map, list),
        h('span', { class: 'section-label' }, 'System events'), feed);

      const note = (name, text, at) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock(at))), 6);
      const plural = (n) => n + (n === 1 ? ' screen' : ' screens');
      const pct = (v) => Number(v).toFixed(3) + '%';

      function render(screens) {
        if (!Array.isArray(screens) || !screens.length) return 0;
        const left = Math.min(...screens.map((s) => s.x));
        const top = Math.min(...screens.map((s) => s.y));
        const w = Math.max(...screens.map((s) => s.x + s.width)) - left || 1;
        const hgt = Math.max(...screens.map((s) => s.y + s.height)) - top || 1;
        map.style.setProperty('--ratio', String(w / hgt));
        map.replaceChildren(...screens.map((s) => {
          const v = s.visible || s;
          const work = h('div', {
            class: 'screen-work',
            style: 'left:' + pct((v.x - s.x) / s.width * 100) + ';top:' + pct((v.y - s.y) / s.height * 100) +
              ';width:' + pct(v.width / s.width * 100) + ';height:' + pct(v.height / s.height * 100),
          });
          return h('div', {
            class: 'screen-box' + (s.primary ? ' primary' : ''),
            style: 'left:' + pct((s.x - left) / w * 100) + ';top:' + pct((s.y - top) / hgt * 100) +
              ';width:' + pct(s.width / w * 100) + ';height:' + pct(s.height / hgt * 100),
            title: s.name,
          }, work, h('strong', null, '#' + s.id), h('span', null, s.width + '\u00d7' + s.height));
        }));
        list.replaceChildren(...screens.map((s) => h('li', null,
          h('span', { class: 'tag' }, '#' + s.id),
          h('span', { class: 'value' }, s.name + (s.primary ? ' \u00b7 primary' : '') + ' \u00b7 at ' + s.x + ',' + s.y +
            ' \u00b7 ' + s.width + '\u00d7' + s.height + ' pt \u00b7 ' + s.pixels.width + '\u00d7' + s.pixels.height +
            ' px \u00b7 scale ' + s.scale))));
        return screens.length;
      }

      velm.app.onScreensChanged((screens) => {
        const n = render(screens);
        if (n) ui.status('ok', plural(n));
      });
      const says = { screens: 'monitors or work areas changed', sleep: 'the system is suspending', wake: 'the system resumed' };
      velm.api.on('system', (e) => note(e.kind, says[e.kind] || e.kind, e.at));
      velm.theme.on((dark) => note('theme', dark ? 'dark' : 'light'));
      velm.api.on('input', (e) => { if (e.kind) note(e.kind, e.id); });
      const theme = await velm.theme.get().catch(() => null);
      if (theme) note('theme', (theme.dark ? 'dark' : 'light') + ' at start');

      const n = render(await velm.app.screens());
      if (n) return plural(n);
      // A fresh list arrives as screens-changed once the launcher answers.
      list.replaceChildren(emptyRow('Waiting for the launcher\u2019s screen list (GET screens)'));
      return 'events live';
    },
  });

  // The main window moved, sized and stacked from the page (velm.win →
  // WINOP), and the state and geometry events as the launcher sends them.
  card({
    id: 'winops',
    title: 'Window operations',
    hint: 'velm.win \u00b7 WINOP \u00b7 WINSTATE, WINGEOM',
    icon: 'winops',
    wide: true,
    async mount(ui) {
      const flags = ['fullscreen', 'maximized', 'minimized', 'focused'];
      const shown = {};
      for (const f of flags) shown[f] = h('span', null, '\u2013');
      shown.screen = h('span', null, '\u2013');
      const feed = h('ul', { class: 'list' }, emptyRow('No window events yet'));
      const note = (name, text, at) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock(at))), 6);

      let state = {};
      let screens = [];
      const show = (s) => {
        state = s || {};
        for (const f of flags) shown[f].textContent = state[f] ? 'yes' : 'no';
        shown.screen.textContent = state.screenId === undefined ? '\u2013' : String(state.screenId);
      };
      const act = (what) => () => what().catch((err) => note('error', errorText(err)));
      const onTop = h('input', { type: 'checkbox', onchange: (e) => {
        velm.win.setAlwaysOnTop(e.target.checked).catch((err) => note('error', errorText(err)));
      } });
      const otherScreen = h('button', { onclick: act(() => {
        // Without a list the launcher itself ignores a screen that is not there.
        const next = screens.length ? ((state.screenId || 0) + 1) % screens.length : (state.screenId || 0) + 1;
        return velm.win.setPosition(40, 40, { screen: next });
      }) }, 'Other screen');
      const buttons = h('div', { class: 'row' },
        otherScreen,
        h('button', { onclick: act(() => velm.win.zoom()) }, 'Maximise'),
        h('button', { onclick: act(() => velm.win.fullscreen()) }, 'Fullscreen'),
        h('button', { onclick: act(() => velm.win.center()) }, 'Centre'),
        h('label', null, onTop, ' Keep on top'));
      ui.body.append(buttons, facts([
        ['Fullscreen', shown.fullscreen], ['Maximised', shown.maximized], ['Minimised', shown.minimized],
        ['Focused', shown.focused], ['Screen', shown.screen],
      ]), feed);

      const screensKnown = (list) => {
        screens = Array.isArray(list) ? list : [];
        otherScreen.disabled = screens.length === 1;
        otherScreen.title = screens.length === 1 ? 'only one screen' : '';
      };
      velm.app.onScreensChanged(screensKnown);
      velm.win.onState((s) => {
        if (s.id === velm.win.id) show(s);
        note('WINSTATE ' + s.id, flags.filter((f) => s[f]).join(', ') || 'normal', s.at);
      });
      velm.api.on('window-geometry', (g) => note('WINGEOM ' + g.id, 'moved or resized', g.at));

      await velm.api.call('win.watch');
      const s = await velm.win.getState();
      show(s);
      onTop.checked = !!s.alwaysOnTop;
      screensKnown(await velm.app.screens().catch(() => null));
      return 'events live';
    },
  });

  // Secondary windows of three kinds (WINOPEN), closed from here or by
  // their own button (WINCLOSE), and every window event as it arrives.
  card({
    id: 'windows',
    title: 'Windows',
    hint: 'WINOPEN \u00b7 WINCLOSE \u00b7 WINSTATE, WINGEOM, WINCLOSED',
    icon: 'windows',
    wide: true,
    async mount(ui) {
      const open = h('ul', { class: 'list' }, emptyRow('No windows open'));
      const feed = h('ul', { class: 'list' }, emptyRow('No window events yet'));
      const note = (name, text, at) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock(at))), 8);
      const rows = new Map();
      const add = (id) => {
        if (rows.has(id)) return;
        const row = h('li', null, h('span', { class: 'tag' }, id),
          h('button', { class: 'btn ghost', onclick: () => velm.api.call('windows.close', { id })
            .catch((err) => note('error', errorText(err))) }, 'Close'));
        rows.set(id, row);
        prepend(open, row, 50);
      };
      const opener = (kind, label) => h('button', { onclick: () => velm.api.call('windows.open', { kind })
        .then((r) => add(r.id), (err) => note('error', errorText(err))) }, label);
      ui.body.append(h('div', { class: 'row' },
        opener('framed', 'Framed'), opener('frameless', 'Frameless'), opener('transparent', 'Transparent')),
        open, feed);

      const flags = ['fullscreen', 'maximized', 'minimized', 'focused'];
      velm.win.onState((s) => note('WINSTATE ' + s.id,
        (flags.filter((f) => s[f]).join(', ') || 'normal') + ', screen ' + s.screenId, s.at));
      velm.api.on('window-geometry', (g) => note('WINGEOM ' + g.id, 'moved or resized', g.at));
      velm.api.on('window-closed', (c) => {
        note('WINCLOSED ' + c.id, 'gone', c.at);
        const row = rows.get(c.id);
        if (row) row.remove();
        rows.delete(c.id);
        if (!open.children.length) open.append(emptyRow('No windows open'));
      });
      for (const id of await velm.api.call('windows.list')) add(id);
      return 'ready';
    },
  });

  // The menu bar, this page's context menu, the tray icon and a global
  // hotkey, set up by the backend; every click comes back as "input".
  card({
    id: 'input',
    title: 'Menus & input',
    hint: 'MENUBEGIN \u00b7 CTXBEGIN \u00b7 TRAYBEGIN \u00b7 HKREG \u00b7 MENU, CTX, TRAY, HOTKEY',
    icon: 'events',
    async mount(ui) {
      const hotkey = h('span', { class: 'mono' }, '\u2026');
      const feed = h('ul', { class: 'list' }, emptyRow('Use the menu bar, right-click here, the tray icon or the hotkey'));
      const note = (e) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, e.kind), h('span', { class: 'value' }, e.id), h('span', { class: 'when' }, clock(e.at))), 8);
      const showHotkey = (k) => {
        hotkey.textContent = k.combo + (k.ok === undefined ? ' \u2026' : k.ok ? ' (works everywhere)' : ' (taken by another app)');
      };
      ui.body.append(facts([
        ['Menu bar', 'File, Edit, View \u00b7 Ctrl+N, Ctrl+Shift+P'],
        ['Context menu', 'right-click the page'],
        ['Tray', 'click the \u2728 icon, or its menu'],
        ['Hotkey', hotkey],
      ]), feed);
      velm.api.on('input', (e) => (e.combo ? showHotkey(e) : note(e)));
      const state = await velm.api.call('input.state');
      showHotkey(state.hotkey);
      for (const e of state.recent.slice().reverse()) note(e);
      return state.hotkey.ok === false ? 'hotkey taken' : 'ready';
    },
  });

  // Web content: a link the backend lets through to the system's browser
  // or refuses (NAVQ/NAVR), a popup window (POPUPQ/POPUP), a download with
  // its progress (DOWNLOAD), the page as a PDF, find in page (FIND) and a
  // drop zone for files (DROP).
  card({
    id: 'web',
    title: 'Web',
    hint: 'NAVQ \u00b7 POPUPQ \u00b7 DOWNLOAD \u00b7 PDF \u00b7 FIND \u00b7 DROP',
    icon: 'web',
    wide: true,
    async mount(ui) {
      const feed = h('ul', { class: 'list' }, emptyRow('Nothing asked yet'));
      const note = (name, text) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock())), 8);

      const allow = h('input', { type: 'checkbox', checked: true, 'aria-label': 'backend allows links' });
      allow.addEventListener('change', () => velm.api.call('web.allowLinks', { allow: allow.checked })
        .catch((err) => note('error', errorText(err))));
      const link = h('a', { href: 'https://example.org/' }, 'example.org');
      velm.api.on('web-nav', (n) => note('NAVQ', n.url + ' \u2192 ' + n.answer));

      const popup = h('button', { class: 'btn', type: 'button',
        onclick: () => window.open('window.html?popup', '', 'width=420,height=300') }, 'Open popup');
      velm.api.on('web-popup', (p) => note('POPUP', (p.window || 'no window') + ' \u00b7 ' + p.action));

      const bar = h('progress', { max: 1, value: 0 });
      const download = h('button', { class: 'btn', type: 'button', onclick: () => {
        const blob = new Blob([new Uint8Array(8 * 1024 * 1024)], { type: 'application/octet-stream' });
        const a = h('a', { href: URL.createObjectURL(blob), download: 'velmor-demo.bin' });
        document.body.append(a);
        a.click();
        a.remove();
      } }, 'Download 8 MiB');
      velm.api.on('web-download', (d) => {
        if (d.state === 'progress') {
          bar.max = d.total > 0 ? d.total : 1;
          bar.value = d.total > 0 ? d.bytes : 0;
          return;
        }
        if (d.state === 'done') bar.value = bar.max;
        note('DOWNLOAD ' + d.state, d.path || d.filename);
      });

      const pdf = h('button', { class: 'btn', type: 'button', onclick: () => velm.api.call('web.pdf')
        .then((r) => note('PDF', 'writing ' + r.path), (err) => note('error', errorText(err))) }, 'Save page as PDF');
      velm.api.on('web-pdf', (r) => note('PDF', r.ok ? 'written: ' + r.path : errorText(r)));

      const term = h('input', { placeholder: 'find in page', 'aria-label': 'find in page' });
      const found = h('span', { class: 'note' });
      const find = () => velm.win.find(term.value).then((r) => {
        found.textContent = r && r.found ? (r.activeMatch || 0) + ' of ' + (r.matches || 0) : 'not found';
      }, (err) => note('error', errorText(err)));
      term.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') find();
      });
      const clear = h('button', { class: 'btn ghost', type: 'button',
        onclick: () => velm.win.stopFind().then(() => { found.textContent = ''; }) }, 'Clear');

      const dropped = h('ul', { class: 'list' }, emptyRow('Drop files on this window'));
      velm.win.onDrop((paths) => {
        for (const p of paths || []) prepend(dropped, h('li', null, h('span', { class: 'value' }, p)), 10);
      });

      ui.body.append(
        h('div', { class: 'row' }, h('label', { class: 'note row' }, allow, 'Backend allows links'), link),
        h('div', { class: 'row' }, popup, download, bar, pdf),
        h('div', { class: 'row' }, term, h('button', { class: 'btn', type: 'button', onclick: find }, 'Find'), clear, found),
        h('div', { class: 'drop-zone' }, dropped),
        feed);
      await velm.api.call('web.allowLinks', { allow: true });
      return 'ready';
    },
  });

  card({
    id: 'store',
    title: 'Store',
    hint: 'velm.store \u00b7 kept in a JSON file',
    icon: 'store',
    async mount(ui) {
      const key = h('input', { placeholder: 'key', 'aria-label': 'key' });
      const value = h('input', { placeholder: 'value (JSON or text)', 'aria-label': 'value' });
      const out = h('p', { class: 'note' });
      const list = h('ul', { class: 'list' });

      const say = (text, kind) => {
        out.textContent = text;
        out.className = 'note' + (kind ? ' ' + kind : '');
      };
      const attempt = (fn) => async () => {
        try {
          await fn();
        } catch (err) {
          say(errorText(err), 'bad');
        }
      };

      async function refresh() {
        const all = (await velm.store.all()) || {};
        list.replaceChildren();
        const keys = Object.keys(all).sort();
        if (!keys.length) list.append(emptyRow('The store is empty'));
        for (const k of keys) {
          list.append(h('li', null,
            h('span', { class: 'key' }, k),
            h('span', { class: 'value mono' }, JSON.stringify(all[k])),
            h('button', {
              class: 'btn ghost small',
              type: 'button',
              title: 'Delete ' + k,
              onclick: attempt(async () => {
                await velm.store.delete(k);
                say('Deleted \u201c' + k + '\u201d');
                await refresh();
              }),
            }, '\u00d7')));
        }
      }

      const needKey = () => {
        if (!key.value) throw new Error('Type a key first');
        return key.value;
      };
      ui.body.append(
        h('div', { class: 'row' }, key, value),
        h('div', { class: 'row' },
          h('button', {
            class: 'btn', type: 'button', onclick: attempt(async () => {
              const k = needKey();
              await velm.store.set(k, parseValue(value.value));
              say('Saved \u201c' + k + '\u201d');
              await refresh();
            }),
          }, 'Set'),
          h('button', {
            class: 'btn ghost', type: 'button', onclick: attempt(async () => {
              const k = needKey();
              const v = await velm.store.get(k);
              value.value = v === null ? '' : typeof v === 'string' ? v : JSON.stringify(v);
              say(v === null ? 'No value for \u201c' + k + '\u201d' : 'Read \u201c' + k + '\u201d');
            }),
          }, 'Get'),
          h('button', {
            class: 'btn ghost', type: 'button', onclick: attempt(async () => {
              const k = needKey();
              await velm.store.delete(k);
              say('Deleted \u201c' + k + '\u201d');
              await refresh();
            }),
          }, 'Delete'),
          out),
        list);

      // A round trip on every start: count the launches, read the count back.
      const before = await velm.store.get('launches');
      const n = (typeof before === 'number' ? before : 0) + 1;
      await velm.store.set('launches', n);
      await velm.store.set('lastLaunch', new Date().toISOString());
      const back = await velm.store.get('launches');
      if (back !== n) throw new Error('wrote ' + n + ', read back ' + JSON.stringify(back));
      say('Launch #' + n + ': written and read back', 'ok');
      await refresh();
      return 'launch #' + n;
    },
  });

  card({
    id: 'fetch',
    title: 'Fetch',
    hint: 'velm.fetch() \u00b7 files of the page folder',
    icon: 'fetch',
    async mount(ui) {
      const targets = ['data/welcome.json', 'data/notes.txt', 'style.css', 'missing.txt', 'https://example.com/'];
      const pick = h('select', { 'aria-label': 'resource' }, targets.map((t) => h('option', { value: t }, t)));
      const stream = h('input', { type: 'checkbox', title: 'read the body as a stream' });
      const head = h('p', { class: 'note' });
      const preview = h('pre', { class: 'preview' });

      async function load(url) {
        const t0 = performance.now();
        try {
          const res = await velm.fetch(url, { stream: stream.checked });
          let body;
          let chunks = 0;
          if (stream.checked && res.body) {
            // One fetch.pull per read: the backend hands out one chunk at a time.
            const reader = res.body.getReader();
            const parts = [];
            for (;;) {
              const { done, value } = await reader.read();
              if (done) break;
              parts.push(value);
              chunks++;
            }
            body = new Uint8Array(await new Blob(parts).arrayBuffer());
          } else {
            body = new Uint8Array(await res.arrayBuffer());
          }
          const text = new TextDecoder().decode(body);
          const ms = Math.round(performance.now() - t0);
          const type = (res.headers.get('content-type') || '').split(';')[0];
          head.className = 'note ' + (res.ok ? 'ok' : 'bad');
          head.textContent = res.status + ' ' + res.statusText + ' \u00b7 ' + (type || 'no type') + ' \u00b7 ' +
            bytes(body.length) + (chunks ? ' in ' + chunks + ' chunk(s)' : '') +
            ' \u00b7 ' + ms + ' ms';
          let shown = text;
          if (type === 'application/json') {
            try {
              shown = JSON.stringify(JSON.parse(text), null, 2);
            } catch (err) {
              // shown as it came
            }
          }
          preview.textContent = shown.length > 2000 ? shown.slice(0, 2000) + '\n\u2026' : shown;
          const label = res.status + ' ' + res.statusText;
          ui.status(res.ok ? 'ok' : 'bad', label);
          return { ok: res.ok, label };
        } catch (err) {
          head.className = 'note bad';
          head.textContent = 'Refused: ' + errorText(err);
          preview.textContent = '';
          ui.status('bad', 'refused');
          return { ok: false, label: errorText(err) };
        }
      }

      ui.body.append(
        h('div', { class: 'row' }, pick,
          h('label', { class: 'note row', title: 'read the body as a stream' }, stream, 'stream'),
          h('button', { class: 'btn', type: 'button', onclick: () => load(pick.value) }, 'Fetch')),
        head, preview);
      const first = await load(targets[0]);
      if (!first.ok) throw new Error(first.label);
      return first.label;
    },
  });

  card({
    id: 'log',
    title: 'Log',
    hint: 'velm.log() \u00b7 printed by the backend',
    icon: 'log',
    async mount(ui) {
      const text = h('input', { placeholder: 'a message for the backend\'s log', 'aria-label': 'message' });
      const level = h('select', { 'aria-label': 'level', style: 'flex:none' },
        ['info', 'warn', 'error', 'debug'].map((l) => h('option', { value: l }, l)));
      const sent = h('ul', { class: 'list' });

      // velm.log sends {msg}; this backend also reads an optional level.
      async function send(msg, lvl) {
        if (lvl === 'info') await velm.log(msg);
        else await velm.api.call('log', { msg, level: lvl });
        prepend(sent, h('li', null,
          h('span', { class: 'tag ' + lvl }, lvl), h('span', { class: 'value' }, msg), h('span', { class: 'when' }, clock())), 20);
      }

      const submit = () => {
        if (!text.value) return;
        send(text.value, level.value).then(() => {
          text.value = '';
        }, (err) => ui.status('bad', errorText(err)));
      };
      text.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') submit();
      });
      ui.body.append(
        h('div', { class: 'row' }, text, level, h('button', { class: 'btn', type: 'button', onclick: submit }, 'Send')),
        h('p', { class: 'note' }, 'Lines appear in the terminal that runs the backend.'),
        sent);
      await send('demo page started in window ' + velm.win.id, 'info');
      return 'sent';
    },
  });

  // Desktop services: a notification with buttons and a reply, the native
  // dialogs, badge and progress, the shell, keeping awake, sound and login.
  card({
    id: 'desktop',
    title: 'Desktop',
    hint: 'NOTIFY \u00b7 DLG \u00b7 BADGE \u00b7 PROGRESS \u00b7 SHELL \u00b7 POWER \u00b7 SOUND \u00b7 LOGIN',
    icon: 'desktop',
    wide: true,
    async mount(ui) {
      const feed = h('ul', { class: 'list' }, emptyRow('Answers and notification clicks show here'));
      const note = (name, text) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock())), 10);
      const show = (name, p) => p.then((v) => note(name, JSON.stringify(v)), (err) => note(name, 'error: ' + errorText(err)));
      const button = (label, fn) => h('button', { type: 'button', onclick: fn }, label);

      const notify = () => show('notify', velm.notify('Build finished', 'All 214 tests passed.', {
        id: 'demo-build',
        sound: true,
        subtitle: 'nightly',
        actions: [
          { id: 'open', title: 'Open report' },
          { id: 'later', title: 'Later' },
          { id: 'reply', title: 'Reply', reply: true, placeholder: 'Write a note' },
        ],
      }));
      velm.app.onNotificationClick((id) => note('clicked', id));
      velm.app.onNotificationAction((a) => note('action', a.id + ' \u2192 ' + a.action + (a.reply ? ': ' + a.reply : '')));

      const dialogs = h('div', { class: 'row' },
        button('Alert', () => show('alert', velm.dialog.alert('Saved', 'Your notes are safe.'))),
        button('Confirm', () => show('confirm', velm.dialog.confirm('Delete the draft?',
          { detail: 'This cannot be undone.', ok: 'Delete & close', cancel: 'Keep it' }))),
        button('Prompt', () => show('prompt', velm.dialog.prompt('Your name?', { value: 'Ada' }))),
        button('Open', () => show('open', velm.dialog.openFile({ types: ['txt', 'md'] }))),
        button('Open several', () => show('open several', velm.dialog.openFiles())),
        button('Folder', () => show('folder', velm.dialog.pickFolder())),
        button('Save', () => show('save', velm.dialog.saveFile({ types: ['md'], name: 'notes' }))));

      const badgeText = h('input', { type: 'text', value: '3', size: '4', 'aria-label': 'badge text' });
      const progress = h('input', { type: 'range', min: '0', max: '100', value: '0', 'aria-label': 'progress' });
      progress.addEventListener('input', () => velm.app.progress(Number(progress.value) / 100));
      const taskbar = h('div', { class: 'row' },
        badgeText, button('Badge', () => show('badge', velm.app.badge(badgeText.value))),
        button('Clear badge', () => show('badge', velm.app.badge(''))),
        progress, button('No progress', () => { progress.value = '0'; show('progress', velm.app.progress(-1)); }),
        button('Attention', () => show('attention', velm.app.attention({}))));

      let scratch = null;
      const file = async () => scratch || (scratch = await velm.api.call('desktop.scratch'));
      const shell = h('div', { class: 'row' },
        button('Open a link', () => show('open link', velm.app.shell.open('https://example.org/'))),
        button('Reveal a file', async () => show('reveal', velm.app.shell.reveal(await file()))),
        button('Trash the file', async () => { const f = await file(); scratch = null; show('trash', velm.app.shell.trash(f)); }),
        button('Beep', () => show('beep', velm.app.beep())),
        button('Sound', () => show('sound', velm.app.playSound('message-new-instant'))));

      const awake = h('input', { type: 'checkbox' });
      awake.addEventListener('change', () => show('keep awake', awake.checked
        ? velm.app.power.preventSleep('demo', { display: true }) : velm.app.power.allowSleep()));
      const login = h('input', { type: 'checkbox' });
      login.addEventListener('change', () => show('launch at login', velm.app.launchAtLogin.set(login.checked)));
      const toggles = h('div', { class: 'row' },
        button('Notify', notify),
        h('label', null, awake, ' Keep the screen awake'),
        h('label', null, login, ' Launch at login'));

      ui.body.append(toggles, dialogs, taskbar, shell, feed);
      const status = await velm.app.launchAtLogin.get();
      login.checked = !!status && status.status === 'enabled';
      login.disabled = !status || status.status === 'unsupported';
      return 'login ' + (status ? status.status : 'unknown');
    },
  });

  card({
    id: 'services',
    title: 'Services',
    hint: 'SECRET \u00b7 VOICES, SAY \u00b7 CAPTURE, THUMB \u00b7 DRAGOUT \u00b7 AUDIOTAP',
    icon: 'services',
    wide: true,
    async mount(ui) {
      // Each call answers with a request id; the launcher's reply follows
      // as a service-reply event under that id.
      const waiting = new Map();
      velm.api.on('service-reply', (r) => {
        const done = waiting.get(r.request);
        waiting.delete(r.request);
        if (done) done(r);
      });
      const ask = async (method, params) => {
        const { request } = await velm.api.call(method, params);
        return new Promise((resolve) => waiting.set(request, resolve));
      };
      const out = h('p', { class: 'note' });
      const say = (text, kind) => {
        out.textContent = text;
        out.className = 'note' + (kind ? ' ' + kind : '');
      };
      const failed = (r) => (r.reply && r.reply.error) || (r.reply && r.reply.message) || 'failed';

      // Secrets.
      const key = h('input', { placeholder: 'secret name', 'aria-label': 'secret name', value: 'token' });
      const secret = h('input', { placeholder: 'secret value', 'aria-label': 'secret value', type: 'password' });
      const store = h('button', { class: 'btn', type: 'button', onclick: async () => {
        const r = await ask('services.secretSet', { key: key.value, value: secret.value });
        say(r.reply.ok ? 'Stored \u201c' + key.value + '\u201d in the keyring' : failed(r), r.reply.ok ? 'ok' : 'bad');
      } }, 'Store secret');
      const read = h('button', { class: 'btn ghost', type: 'button', onclick: async () => {
        const r = await ask('services.secretGet', { key: key.value });
        if (!r.reply.ok) return say(failed(r), 'bad');
        say(r.reply.value === null ? 'No secret \u201c' + key.value + '\u201d'
          : 'Read back ' + r.reply.value.length + ' characters', r.reply.value === secret.value ? 'ok' : '');
      } }, 'Read secret');

      // Speech.
      const voice = h('select', { 'aria-label': 'voice' }, h('option', { value: '' }, 'default voice'));
      const text = h('input', { 'aria-label': 'text to speak', value: 'Hello from velmor' });
      const speak = h('button', { class: 'btn', type: 'button', onclick: async () => {
        say('Speaking\u2026');
        const r = await ask('services.say', { text: text.value, voice: voice.value });
        say(r.reply.ok ? 'Spoken to the end' : (r.reply.error || 'Cut off'), r.reply.ok ? 'ok' : '');
      } }, 'Speak');
      const hush = h('button', { class: 'btn ghost', type: 'button',
        onclick: () => velm.api.call('services.stopSpeaking') }, 'Stop');

      // Capture, thumbnails, drag-out.
      const picture = h('img', { alt: '', style: 'height:160px;width:auto;max-width:100%;object-fit:contain;display:none' });
      const show = (r, what) => {
        if (!r.reply.ok) return say(failed(r), 'bad');
        picture.src = r.image;
        picture.style.display = '';
        say(what + ': ' + r.reply.width + '\u00d7' + r.reply.height + ' PNG', 'ok');
      };
      const capture = h('button', { class: 'btn', type: 'button',
        onclick: async () => show(await ask('services.capture', { screen: 0 }), 'Screen 0') }, 'Capture screen');
      velm.api.on('service-drop', async (d) => {
        if (d.paths && d.paths.length) show(await ask('services.thumbnail', { path: d.paths[0] }), d.paths[0]);
      });
      const handle = h('span', { class: 'chip', title: 'Drag me to a file manager',
        style: 'cursor:grab;user-select:none', onmousedown: (e) => {
          if (e.button !== 0) return;
          e.preventDefault();  // no text selection while the file is dragged
          velm.api.call('services.dragOut');
        } }, '\u2b0d notes.txt');

      // The audio tap's level.
      const level = h('progress', { max: 1, value: 0, style: 'width:12em' });
      velm.api.on('audio-level', (l) => { level.value = l.level; });
      let tapping = false;
      const tap = h('button', { class: 'btn ghost', type: 'button', onclick: async () => {
        if (tapping) {
          await velm.api.call('services.tapStop');
          tapping = false;
          tap.textContent = 'Listen';
          level.value = 0;
          return;
        }
        const r = await ask('services.tapStart');
        if (!r.reply.ok) return say(failed(r), 'bad');
        tapping = true;
        tap.textContent = 'Stop listening';
        say('Tapping ' + r.reply.sampleRate + ' Hz, ' + r.reply.channels + ' channels', 'ok');
      } }, 'Listen');

      ui.body.append(
        h('div', { class: 'row' }, key, secret, store, read),
        h('div', { class: 'row' }, text, voice, speak, hush),
        h('div', { class: 'row' }, capture, handle, h('span', { class: 'note' }, 'Drop a file here for its thumbnail')),
        h('div', { class: 'row' }, tap, level),
        out, picture);

      const voices = await ask('services.voices');
      const list = (voices.reply && voices.reply.voices) || [];
      for (const v of list.slice(0, 200)) voice.append(h('option', { value: v.id }, v.name + (v.lang ? ' (' + v.lang + ')' : '')));
      return list.length + ' voices';
    },
  });

  // The clipboard through the page library: copy text, HTML and an image,
  // paste what another application put there, and the watch's changes live.
  card({
    id: 'clipboard',
    title: 'Clipboard',
    hint: 'velm.clipboard \u00b7 CLIPWRITE \u00b7 GET clipboard \u00b7 CLIPWATCH, CLIPCHANGE',
    icon: 'clipboard',
    async mount(ui) {
      const text = h('input', { 'aria-label': 'text to copy', value: 'Hello from velmor' });
      const out = h('p', { class: 'note' });
      const say = (msg, kind) => {
        out.textContent = msg;
        out.className = 'note' + (kind ? ' ' + kind : '');
      };
      const escapeHtml = (t) => t.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
      const copy = (label, data, what) => h('button', { class: 'btn', type: 'button', onclick: () =>
        velm.clipboard.write(data()).then(() => say('Copied ' + what(), 'ok'), (err) => say(errorText(err), 'bad')) }, label);

      // A small picture drawn here, copied as a PNG data URL.
      function picture() {
        const canvas = document.createElement('canvas');
        canvas.width = 96;
        canvas.height = 48;
        const g = canvas.getContext('2d');
        g.fillStyle = '#3b6fd8';
        g.fillRect(0, 0, 96, 48);
        g.fillStyle = '#fff';
        g.font = 'bold 18px sans-serif';
        g.fillText('velmor', 14, 31);
        return canvas.toDataURL('image/png');
      }

      const pasted = h('ul', { class: 'list' }, emptyRow('Paste to see what is on the clipboard'));
      const row = (tag, value) => h('li', null, h('span', { class: 'tag' }, tag), h('span', { class: 'value' }, value));
      const paste = h('button', { class: 'btn ghost', type: 'button', onclick: async () => {
        try {
          const c = await velm.clipboard.read();
          const rows = [row('kind', c.kind + ' \u00b7 change ' + c.changeCount)];
          if (c.text !== null) rows.push(row('text', c.text.length > 200 ? c.text.slice(0, 200) + '\u2026' : c.text));
          if (c.html !== null) rows.push(row('html', c.html.length > 200 ? c.html.slice(0, 200) + '\u2026' : c.html));
          if (c.paths && c.paths.length) rows.push(row('files', c.paths.join(', ')));
          if (c.image) rows.push(row('image', c.imageSize.width + '\u00d7' + c.imageSize.height + ' PNG at ' + c.image));
          pasted.replaceChildren(...rows);
          say('Read the clipboard', 'ok');
        } catch (err) {
          say(errorText(err), 'bad');
        }
      } }, 'Paste');

      const feed = h('ul', { class: 'list' }, emptyRow('No changes yet'));
      velm.clipboard.onChange((c) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, c.self ? 'this app' : 'elsewhere'),
        h('span', { class: 'value' }, 'change ' + c.changeCount), h('span', { class: 'when' }, clock())), 6));

      ui.body.append(
        h('div', { class: 'row' }, text,
          copy('Copy text', () => ({ text: text.value }), () => 'the text'),
          copy('Copy HTML', () => ({ html: '<b>' + escapeHtml(text.value) + '</b>' }), () => 'bold HTML'),
          copy('Copy image', () => ({ image: picture() }), () => 'a 96\u00d748 picture'),
          paste),
        out, pasted, h('span', { class: 'section-label' }, 'Changes'), feed);
      const count = await velm.clipboard.changeCount();
      return 'change ' + ((count && count.changeCount) || 0);
    },
  });

  card({
    id: 'capabilities',
    title: 'Capabilities',
    hint: 'velm.capabilities \u00b7 verdicts from the backend',
    icon: 'capabilities',
    wide: true,
    async mount(ui) {
      // Areas that later versions of this demo add cards for.
      const upcoming = ['menu.*', 'tray.*', 'dialog.*', 'notify', 'hotkey.*', 'win.*'];
      const working = h('div', { class: 'chips' });
      const pending = h('div', { class: 'chips' });
      const again = h('button', {
        class: 'btn ghost small', type: 'button',
        onclick: () => velm.capabilities.refresh().then(render),
      }, 'Ask again');

      function render() {
        const list = velm.capabilities.list();
        working.replaceChildren(...list.map((p) => h('span', { class: 'chip' }, p)));
        pending.replaceChildren(...upcoming.filter((p) => !velm.capabilities.can(p)).map((p) => {
          const why = velm.capabilities.get(p);
          return h('span', { class: 'chip off', title: JSON.stringify(why) }, p);
        }));
        return list.length;
      }

      ui.body.append(
        h('div', { class: 'chip-row' }, h('span', { class: 'section-label' }, 'Working'), working),
        h('div', { class: 'chip-row' }, h('span', { class: 'section-label' }, 'Not served yet'), pending, again));
      await velm.capabilities.ready;
      velm.capabilities.onChange(render);
      const n = render();
      if (!n) throw new Error('no verdicts from the backend');
      return n + ' paths work';
    },
  });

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
    const failed = cards.filter((def, i) => results[i].status === 'rejected').map((def) => def.id);
    connection.className = 'pill ' + (failed.length ? 'bad' : 'ok');
    connection.textContent = failed.length ? failed.length + ' card(s) failed' : 'backend connected';
    velm.api.call('demo.ready', { cards: cards.length, failed }).catch(() => {});
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
