// The screen list as the launcher lays it out in points, and the events
// the desktop sends the application as a whole.
(() => {
  'use strict';

  const { velm, card, h, clock, prepend, emptyRow } = window.demoPage;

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
})();
