// The paths of window.velm the backend serves, and the ones it does not
// serve yet.
(() => {
  'use strict';

  const { velm, card, h } = window.demoPage;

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
})();
