// A key/value store the backend keeps in a JSON file: list, read, set and
// delete entries, and a count of launches.
(() => {
  'use strict';

  const { velm, card, h, errorText, parseValue, emptyRow } = window.demoPage;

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
})();
