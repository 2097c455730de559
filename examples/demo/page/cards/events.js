// Events the backend pushes into the page by evaluating a script, and the
// theme, input and capability changes the page hears.
(() => {
  'use strict';

  const { velm, card, h, clock, prepend, emptyRow } = window.demoPage;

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
})();
