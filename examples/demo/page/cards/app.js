// The application's name, version and settings file as the backend tells
// them, and the desktop theme as it changes.
(() => {
  'use strict';

  const { velm, card, h, facts } = window.demoPage;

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
})();
