// The clipboard through the page library: copy text, HTML and an image,
// paste what another application put there, and the watch's changes live.
(() => {
  'use strict';

  const { velm, card, h, errorText, clock, prepend, emptyRow } = window.demoPage;

  card({
    id: 'clipboard',
    title: 'Clipboard',
    hint: 'velm.clipboard \u00b7 CLIPWRITE \u00b7 GET clipboard \u00b7 CLIPWATCH, CLIPCHANGE',
    icon: 'clipboard',
    async mount(ui) {
      const text = h('input', { 'aria-label': 'text to copy', value: 'Hello from velmor' });
      const out = h('p', { class: 'note' });
      const say = (msg, kind) => {
        out.textContent = msg;
        out.className = 'note' + (kind ? ' ' + kind : '');
      };
      const escapeHtml = (t) => t.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
      const copy = (label, data, what) => h('button', { class: 'btn', type: 'button', onclick: () =>
        velm.clipboard.write(data()).then(() => say('Copied ' + what(), 'ok'), (err) => say(errorText(err), 'bad')) }, label);

      // A small picture drawn here, copied as a PNG data URL.
      function picture() {
        const canvas = document.createElement('canvas');
        canvas.width = 96;
        canvas.height = 48;
        const g = canvas.getContext('2d');
        g.fillStyle = '#3b6fd8';
        g.fillRect(0, 0, 96, 48);
        g.fillStyle = '#fff';
        g.font = 'bold 18px sans-serif';
        g.fillText('velmor', 14, 31);
        return canvas.toDataURL('image/png');
      }

      const pasted = h('ul', { class: 'list' }, emptyRow('Paste to see what is on the clipboard'));
      const row = (tag, value) => h('li', null, h('span', { class: 'tag' }, tag), h('span', { class: 'value' }, value));
      const paste = h('button', { class: 'btn ghost', type: 'button', onclick: async () => {
        try {
          const c = await velm.clipboard.read();
          const rows = [row('kind', c.kind + ' \u00b7 change ' + c.changeCount)];
          if (c.text !== null) rows.push(row('text', c.text.length > 200 ? c.text.slice(0, 200) + '\u2026' : c.text));
          if (c.html !== null) rows.push(row('html', c.html.length > 200 ? c.html.slice(0, 200) + '\u2026' : c.html));
          if (c.paths && c.paths.length) rows.push(row('files', c.paths.join(', ')));
          if (c.image) rows.push(row('image', c.imageSize.width + '\u00d7' + c.imageSize.height + ' PNG at ' + c.image));
          pasted.replaceChildren(...rows);
          say('Read the clipboard', 'ok');
        } catch (err) {
          say(errorText(err), 'bad');
        }
      } }, 'Paste');

      const feed = h('ul', { class: 'list' }, emptyRow('No changes yet'));
      velm.clipboard.onChange((c) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, c.self ? 'this app' : 'elsewhere'),
        h('span', { class: 'value' }, 'change ' + c.changeCount), h('span', { class: 'when' }, clock())), 6));

      ui.body.append(
        h('div', { class: 'row' }, text,
          copy('Copy text', () => ({ text: text.value }), () => 'the text'),
          copy('Copy HTML', () => ({ html: '<b>' + escapeHtml(text.value) + '</b>' }), () => 'bold HTML'),
          copy('Copy image', () => ({ image: picture() }), () => 'a 96\u00d748 picture'),
          paste),
        out, pasted, h('span', { class: 'section-label' }, 'Changes'), feed);
      const count = await velm.clipboard.changeCount();
      return 'change ' + ((count && count.changeCount) || 0);
    },
  });
})();
