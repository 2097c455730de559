// Desktop services: a notification with buttons and a reply, the native
// dialogs, badge and progress, the shell, keeping awake, sound and login.
(() => {
  'use strict';

  const { velm, card, h, errorText, clock, prepend, emptyRow } = window.demoPage;

  card({
    id: 'desktop',
    title: 'Desktop',
    hint: 'NOTIFY \u00b7 DLG \u00b7 BADGE \u00b7 PROGRESS \u00b7 SHELL \u00b7 POWER \u00b7 SOUND \u00b7 LOGIN',
    icon: 'desktop',
    wide: true,
    async mount(ui) {
      const feed = h('ul', { class: 'list' }, emptyRow('Answers and notification clicks show here'));
      const note = (name, text) => prepend(feed, h('li', null,
        h('span', { class: 'tag' }, name), h('span', { class: 'value' }, text), h('span', { class: 'when' }, clock())), 10);
      const show = (name, p) => p.then((v) => note(name, JSON.stringify(v)), (err) => note(name, 'error: ' + errorText(err)));
      const button = (label, fn) => h('button', { type: 'button', onclick: fn }, label);

      const notify = () => show('notify', velm.notify('Build finished', 'All 214 tests passed.', {
        id: 'demo-build',
        sound: true,
        subtitle: 'nightly',
        actions: [
          { id: 'open', title: 'Open report' },
          { id: 'later', title: 'Later' },
          { id: 'reply', title: 'Reply', reply: true, placeholder: 'Write a note' },
        ],
      }));
      velm.app.onNotificationClick((id) => note('clicked', id));
      velm.app.onNotificationAction((a) => note('action', a.id + ' \u2192 ' + a.action + (a.reply ? ': ' + a.reply : '')));

      const dialogs = h('div', { class: 'row' },
        button('Alert', () => show('alert', velm.dialog.alert('Saved', 'Your notes are safe.'))),
        button('Confirm', () => show('confirm', velm.dialog.confirm('Delete the draft?',
          { detail: 'This cannot be undone.', ok: 'Delete & close', cancel: 'Keep it' }))),
        button('Prompt', () => show('prompt', velm.dialog.prompt('Your name?', { value: 'Ada' }))),
        button('Open', () => show('open', velm.dialog.openFile({ types: ['txt', 'md'] }))),
        button('Open several', () => show('open several', velm.dialog.openFiles())),
        button('Folder', () => show('folder', velm.dialog.pickFolder())),
        button('Save', () => show('save', velm.dialog.saveFile({ types: ['md'], name: 'notes' }))));

      const badgeText = h('input', { type: 'text', value: '3', size: '4', 'aria-label': 'badge text' });
      const progress = h('input', { type: 'range', min: '0', max: '100', value: '0', 'aria-label': 'progress' });
      progress.addEventListener('input', () => velm.app.progress(Number(progress.value) / 100));
      const taskbar = h('div', { class: 'row' },
        badgeText, button('Badge', () => show('badge', velm.app.badge(badgeText.value))),
        button('Clear badge', () => show('badge', velm.app.badge(''))),
        progress, button('No progress', () => { progress.value = '0'; show('progress', velm.app.progress(-1)); }),
        button('Attention', () => show('attention', velm.app.attention({}))));

      let scratch = null;
      const file = async () => scratch || (scratch = await velm.api.call('desktop.scratch'));
      const shell = h('div', { class: 'row' },
        button('Open a link', () => show('open link', velm.app.shell.open('https://example.org/'))),
        button('Reveal a file', async () => show('reveal', velm.app.shell.reveal(await file()))),
        button('Trash the file', async () => { const f = await file(); scratch = null; show('trash', velm.app.shell.trash(f)); }),
        button('Beep', () => show('beep', velm.app.beep())),
        button('Sound', () => show('sound', velm.app.playSound('message-new-instant'))));

      const awake = h('input', { type: 'checkbox' });
      awake.addEventListener('change', () => show('keep awake', awake.checked
        ? velm.app.power.preventSleep('demo', { display: true }) : velm.app.power.allowSleep()));
      const login = h('input', { type: 'checkbox' });
      login.addEventListener('change', () => show('launch at login', velm.app.launchAtLogin.set(login.checked)));
      const toggles = h('div', { class: 'row' },
        button('Notify', notify),
        h('label', null, awake, ' Keep the screen awake'),
        h('label', null, login, ' Launch at login'));

      ui.body.append(toggles, dialogs, taskbar, shell, feed);
      const status = await velm.app.launchAtLogin.get();
      login.checked = !!status && status.status === 'enabled';
      login.disabled = !status || status.status === 'unsupported';
      return 'login ' + (status ? status.status : 'unknown');
    },
  });
})();
