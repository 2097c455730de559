// The notes page: everything it keeps lives in the backend.
const $ = (id) => document.getElementById(id);
let notes = [];
let current = null;

function status(text) {
  $('status').textContent = text;
}

function show(note) {
  current = note ? note.id : null;
  $('title').value = note ? note.title : '';
  $('body').value = note ? note.body : '';
  for (const li of $('list').children) li.classList.toggle('current', li.dataset.id === current);
}

function render() {
  $('list').replaceChildren(...notes.map((n) => {
    const li = document.createElement('li');
    li.textContent = n.title || '(untitled)';
    li.dataset.id = n.id;
    li.onclick = () => show(n);
    return li;
  }));
  show(notes.find((n) => n.id === current) || null);
}

async function save() {
  const note = await velm.api.call('notes.save', { id: current, title: $('title').value, body: $('body').value });
  current = note.id;
  status('Saved');
}

velm.api.on('notes-changed', (list) => { notes = list; render(); });
velm.api.on('new-note', () => { show(null); $('title').focus(); });
velm.api.on('save', () => save().catch((e) => status(e.error || String(e))));

$('new').onclick = () => show(null);
$('save').onclick = () => save().catch((e) => status(e.error || String(e)));
$('delete').onclick = async () => {
  if (current) await velm.api.call('notes.delete', { id: current });
  show(null);
};
$('copy').onclick = async () => {
  await velm.api.call('clip.copy', { text: $('body').value });
  status('Copied');
};
$('paste').onclick = async () => {
  const text = await velm.api.call('clip.paste');
  if (text) $('body').setRangeText(text, $('body').selectionStart, $('body').selectionEnd, 'end');
};
$('about').onclick = () => velm.api.call('app.about');

velm.api.call('notes.list').then((list) => { notes = list; render(); });
