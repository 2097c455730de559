// Lines the page sends to the backend's log, which prints them.
(() => {
  'use strict';

  const { velm, card, h, errorText, clock, prepend } = window.demoPage;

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
})();
