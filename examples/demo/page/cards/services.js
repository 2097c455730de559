// Secrets, speech, screen capture, thumbnails, dragging files out and the
// audio tap, each through its wire command.
(() => {
  'use strict';

  const { velm, card, h } = window.demoPage;

  card({
    id: 'services',
    title: 'Services',
    hint: 'SECRET \u00b7 VOICES, SAY \u00b7 CAPTURE, THUMB \u00b7 DRAGOUT \u00b7 AUDIOTAP',
    icon: 'services',
    wide: true,
    async mount(ui) {
      // Each call answers with a request id; the launcher's reply follows
      // as a service-reply event under that id.
      const waiting = new Map();
      velm.api.on('service-reply', (r) => {
        const done = waiting.get(r.request);
        waiting.delete(r.request);
        if (done) done(r);
      });
      const ask = async (method, params) => {
        const { request } = await velm.api.call(method, params);
        return new Promise((resolve) => waiting.set(request, resolve));
      };
      const out = h('p', { class: 'note' });
      const say = (text, kind) => {
        out.textContent = text;
        out.className = 'note' + (kind ? ' ' + kind : '');
      };
      const failed = (r) => (r.reply && r.reply.error) || (r.reply && r.reply.message) || 'failed';

      // Secrets.
      const key = h('input', { placeholder: 'secret name', 'aria-label': 'secret name', value: 'token' });
      const secret = h('input', { placeholder: 'secret value', 'aria-label': 'secret value', type: 'password' });
      const store = h('button', { class: 'btn', type: 'button', onclick: async () => {
        const r = await ask('services.secretSet', { key: key.value, value: secret.value });
        say(r.reply.ok ? 'Stored \u201c' + key.value + '\u201d in the keyring' : failed(r), r.reply.ok ? 'ok' : 'bad');
      } }, 'Store secret');
      const read = h('button', { class: 'btn ghost', type: 'button', onclick: async () => {
        const r = await ask('services.secretGet', { key: key.value });
        if (!r.reply.ok) return say(failed(r), 'bad');
        say(r.reply.value === null ? 'No secret \u201c' + key.value + '\u201d'
          : 'Read back ' + r.reply.value.length + ' characters', r.reply.value === secret.value ? 'ok' : '');
      } }, 'Read secret');

      // Speech.
      const voice = h('select', { 'aria-label': 'voice' }, h('option', { value: '' }, 'default voice'));
      const text = h('input', { 'aria-label': 'text to speak', value: 'Hello from velmor' });
      const speak = h('button', { class: 'btn', type: 'button', onclick: async () => {
        say('Speaking\u2026');
        const r = await ask('services.say', { text: text.value, voice: voice.value });
        say(r.reply.ok ? 'Spoken to the end' : (r.reply.error || 'Cut off'), r.reply.ok ? 'ok' : '');
      } }, 'Speak');
      const hush = h('button', { class: 'btn ghost', type: 'button',
        onclick: () => velm.api.call('services.stopSpeaking') }, 'Stop');

      // Capture, thumbnails, drag-out.
      const picture = h('img', { alt: '', style: 'height:160px;width:auto;max-width:100%;object-fit:contain;display:none' });
      const show = (r, what) => {
        if (!r.reply.ok) return say(failed(r), 'bad');
        picture.src = r.image;
        picture.style.display = '';
        say(what + ': ' + r.reply.width + '\u00d7' + r.reply.height + ' PNG', 'ok');
      };
      const capture = h('button', { class: 'btn', type: 'button',
        onclick: async () => show(await ask('services.capture', { screen: 0 }), 'Screen 0') }, 'Capture screen');
      velm.api.on('service-drop', async (d) => {
        if (d.paths && d.paths.length) show(await ask('services.thumbnail', { path: d.paths[0] }), d.paths[0]);
      });
      const handle = h('span', { class: 'chip', title: 'Drag me to a file manager',
        style: 'cursor:grab;user-select:none', onmousedown: (e) => {
          if (e.button !== 0) return;
          e.preventDefault();  // no text selection while the file is dragged
          velm.api.call('services.dragOut');
        } }, '\u2b0d notes.txt');

      // The audio tap's level.
      const level = h('progress', { max: 1, value: 0, style: 'width:12em' });
      velm.api.on('audio-level', (l) => { level.value = l.level; });
      let tapping = false;
      const tap = h('button', { class: 'btn ghost', type: 'button', onclick: async () => {
        if (tapping) {
          await velm.api.call('services.tapStop');
          tapping = false;
          tap.textContent = 'Listen';
          level.value = 0;
          return;
        }
        const r = await ask('services.tapStart');
        if (!r.reply.ok) return say(failed(r), 'bad');
        tapping = true;
        tap.textContent = 'Stop listening';
        say('Tapping ' + r.reply.sampleRate + ' Hz, ' + r.reply.channels + ' channels', 'ok');
      } }, 'Listen');

      ui.body.append(
        h('div', { class: 'row' }, key, secret, store, read),
        h('div', { class: 'row' }, text, voice, speak, hush),
        h('div', { class: 'row' }, capture, handle, h('span', { class: 'note' }, 'Drop a file here for its thumbnail')),
        h('div', { class: 'row' }, tap, level),
        out, picture);

      const voices = await ask('services.voices');
      const list = (voices.reply && voices.reply.voices) || [];
      for (const v of list.slice(0, 200)) voice.append(h('option', { value: v.id }, v.name + (v.lang ? ' (' + v.lang + ')' : '')));
      return list.length + ' voices';
    },
  });
})();
