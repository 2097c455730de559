// Web content: a link the backend lets through to the system's browser
// or refuses (NAVQ/NAVR), a popup window (POPUPQ/POPUP), a download with
// its progress (DOWNLOAD), the page as a PDF, find in page (FIND) and a
// drop zone for files (DROP).
(() => {
  'use strict';

  const { velm, card, h, errorText, clock, prepend, emptyRow } = window.demoPage;

  card({
    id: 'web',
    title: 'Web',
    hint: 'NAVQ \u00b7 POPUPQ \u00b7 DOWNLOAD \u00b7 PDF \u00b7 FIND \u00b7 DROP',
    icon: 'web',
    wide: true,
    async mount(ui) {
      const feed = h('ul', { class: 'list' }, emptyRow('Nothing asked yet'));
      const note = (name, text) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock())), 8);

      const allow = h('input', { type: 'checkbox', checked: true, 'aria-label': 'backend allows links' });
      allow.addEventListener('change', () => velm.api.call('web.allowLinks', { allow: allow.checked })
        .catch((err) => note('error', errorText(err))));
      const link = h('a', { href: 'https://example.org/' }, 'example.org');
      velm.api.on('web-nav', (n) => note('NAVQ', n.url + ' \u2192 ' + n.answer));

      const popup = h('button', { class: 'btn', type: 'button',
        onclick: () => window.open('window.html?popup', '', 'width=420,height=300') }, 'Open popup');
      velm.api.on('web-popup', (p) => note('POPUP', (p.window || 'no window') + ' \u00b7 ' + p.action));

      const bar = h('progress', { max: 1, value: 0 });
      const download = h('button', { class: 'btn', type: 'button', onclick: () => {
        const blob = new Blob([new Uint8Array(8 * 1024 * 1024)], { type: 'application/octet-stream' });
        const a = h('a', { href: URL.createObjectURL(blob), download: 'velmor-demo.bin' });
        document.body.append(a);
        a.click();
        a.remove();
      } }, 'Download 8 MiB');
      velm.api.on('web-download', (d) => {
        if (d.state === 'progress') {
          bar.max = d.total > 0 ? d.total : 1;
          bar.value = d.total > 0 ? d.bytes : 0;
          return;
        }
        if (d.state === 'done') bar.value = bar.max;
        note('DOWNLOAD ' + d.state, d.path || d.filename);
      });

      const pdf = h('button', { class: 'btn', type: 'button', onclick: () => velm.api.call('web.pdf')
        .then((r) => note('PDF', 'writing ' + r.path), (err) => note('error', errorText(err))) }, 'Save page as PDF');
      velm.api.on('web-pdf', (r) => note('PDF', r.ok ? 'written: ' + r.path : errorText(r)));

      const term = h('input', { placeholder: 'find in page', 'aria-label': 'find in page' });
      const found = h('span', { class: 'note' });
      const find = () => velm.win.find(term.value).then((r) => {
        found.textContent = r && r.found ? (r.activeMatch || 0) + ' of ' + (r.matches || 0) : 'not found';
      }, (err) => note('error', errorText(err)));
      term.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') find();
      });
      const clear = h('button', { class: 'btn ghost', type: 'button',
        onclick: () => velm.win.stopFind().then(() => { found.textContent = ''; }) }, 'Clear');

      const dropped = h('ul', { class: 'list' }, emptyRow('Drop files on this window'));
      velm.win.onDrop((paths) => {
        for (const p of paths || []) prepend(dropped, h('li', null, h('span', { class: 'value' }, p)), 10);
      });

      ui.body.append(
        h('div', { class: 'row' }, h('label', { class: 'note row' }, allow, 'Backend allows links'), link),
        h('div', { class: 'row' }, popup, download, bar, pdf),
        h('div', { class: 'row' }, term, h('button', { class: 'btn', type: 'button', onclick: find }, 'Find'), clear, found),
        h('div', { class: 'drop-zone' }, dropped),
        feed);
      await velm.api.call('web.allowLinks', { allow: true });
      return 'ready';
    },
  });
})();
