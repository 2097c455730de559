// Secondary windows of three kinds (WINOPEN), closed from here or by
// their own button (WINCLOSE), and every window event as it arrives.
(() => {
  'use strict';

  const { velm, card, h, errorText, clock, prepend, emptyRow } = window.demoPage;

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
})();
