// velm.fetch reading files of the page folder through the backend.
(() => {
  'use strict';

  const { velm, card, h, errorText, bytes } = window.demoPage;

  card({
    id: 'fetch',
    title: 'Fetch',
    hint: 'velm.fetch() \u00b7 files of the page folder',
    icon: 'fetch',
    async mount(ui) {
      const targets = ['data/welcome.json', 'data/notes.txt', 'style.css', 'missing.txt', 'https://example.com/'];
      const pick = h('select', { 'aria-label': 'resource' }, targets.map((t) => h('option', { value: t }, t)));
      const stream = h('input', { type: 'checkbox', title: 'read the body as a stream' });
      const head = h('p', { class: 'note' });
      const preview = h('pre', { class: 'preview' });

      async function load(url) {
        const t0 = performance.now();
        try {
          const res = await velm.fetch(url, { stream: stream.checked });
          let body;
          let chunks = 0;
          if (stream.checked && res.body) {
            // One fetch.pull per read: the backend hands out one chunk at a time.
            const reader = res.body.getReader();
            const parts = [];
            for (;;) {
              const { done, value } = await reader.read();
              if (done) break;
              parts.push(value);
              chunks++;
            }
            body = new Uint8Array(await new Blob(parts).arrayBuffer());
          } else {
            body = new Uint8Array(await res.arrayBuffer());
          }
          const text = new TextDecoder().decode(body);
          const ms = Math.round(performance.now() - t0);
          const type = (res.headers.get('content-type') || '').split(';')[0];
          head.className = 'note ' + (res.ok ? 'ok' : 'bad');
          head.textContent = res.status + ' ' + res.statusText + ' \u00b7 ' + (type || 'no type') + ' \u00b7 ' +
            bytes(body.length) + (chunks ? ' in ' + chunks + ' chunk(s)' : '') +
            ' \u00b7 ' + ms + ' ms';
          let shown = text;
          if (type === 'application/json') {
            try {
              shown = JSON.stringify(JSON.parse(text), null, 2);
            } catch (err) {
              // shown as it came
            }
          }
          preview.textContent = shown.length > 2000 ? shown.slice(0, 2000) + '\n\u2026' : shown;
          const label = res.status + ' ' + res.statusText;
          ui.status(res.ok ? 'ok' : 'bad', label);
          return { ok: res.ok, label };
        } catch (err) {
          head.className = 'note bad';
          head.textContent = 'Refused: ' + errorText(err);
          preview.textContent = '';
          ui.status('bad', 'refused');
          return { ok: false, label: errorText(err) };
        }
      }

      ui.body.append(
        h('div', { class: 'row' }, pick,
          h('label', { class: 'note row', title: 'read the body as a stream' }, stream, 'stream'),
          h('button', { class: 'btn', type: 'button', onclick: () => load(pick.value) }, 'Fetch')),
        head, preview);
      const first = await load(targets[0]);
      if (!first.ok) throw new Error(first.label);
      return first.label;
    },
  });
})();
