// The main window moved, sized and stacked from the page (velm.win →
// WINOP), and the state and geometry events as the launcher sends them.
(() => {
  'use strict';

  const { velm, card, h, facts, errorText, clock, prepend, emptyRow } = window.demoPage;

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
})();
