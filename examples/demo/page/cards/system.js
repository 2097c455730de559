// What the backend reports of the machine it runs on.
(() => {
  'use strict';

  const { velm, card, facts } = window.demoPage;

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
})();
