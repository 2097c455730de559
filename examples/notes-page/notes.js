// The notes page: what it shows lives in the backend.
const $ = (id) => document.getElementById(id);
let notes = [];
let current = null;

const status = (text) => { $('status').textContent = text; };
const failed = (e) => status((e && e.error) || String(e));

function show(note) {
  current = note ? note.id : null;
  $('title').value = note ? note.title : '';
  $('body').value = note ? note.body : '';
  for (const li of $('list').children) li.classList.toggle('current', li.dataset.id === current);
}

// The list only: the note being edited stays as it is (a save announces
// the new list before its own answer arrives).
function render() {
  $('list').replaceChildren(...notes.map((n) => {
    const li = document.createElement('li');
    li.textContent = n.title || '(untitled)';
    li.dataset.id = n.id;
    li.classList.toggle('current', n.id === current);
    li.onclick = () => show(n);
    return li;
  }));
}

async function save() {
  const note = await velm.api.call('notes.save', { id: current, title: $('title').value, body: $('body').value });
  current = note.id;
  render();
  status('Saved');
}

velm.api.on('notes-changed', (list) => { notes = list; render(); });
velm.api.on('new-note', () => { show(null); $('title').focus(); });
velm.api.on('save', () => save().catch(failed));

$('new').onclick = () => show(null);
$('save').onclick = () => save().catch(failed);
$('delete').onclick = () => {
  if (!current) return;
  velm.api.call('notes.delete', { id: current }).then(() => { show(null); render(); }, failed);
};
$('copy').onclick = () => velm.api.call('clip.copy', { text: $('body').value }).then(() => status('Copied'), failed);
$('paste').onclick = async () => {
  const text = await velm.api.call('clip.paste');
  if (text) $('body').setRangeText(text, $('body').selectionStart, $('body').selectionEnd, 'end');
};
$('about').onclick = () => velm.api.call('app.about');

velm.api.call('notes.list').then((list) => { notes = list; render(); });
