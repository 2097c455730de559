// The menu bar, this page's context menu, the tray icon and a global
// hotkey, set up by the backend; every click comes back as "input".
(() => {
  'use strict';

  const { velm, card, h, facts, clock, prepend, emptyRow } = window.demoPage;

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
})();
