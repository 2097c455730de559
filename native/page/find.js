// Find in page: a function of the term, match case and direction. Runs the
// browser's find, which selects the match, then counts the term's
// occurrences in the page's text and how many start at or before the
// selection.
(function (t, cs, fwd) {
  if (!window.find(t, cs, !fwd, true, false, false, false)) return { found: false, matches: 0, activeMatch: 0 };
  try {
    const sel = getSelection();
    const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    const node = range ? range.startContainer : null;
    const offset = range ? range.startOffset : 0;
    const skip = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1 };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let text = '';
    let pos = -1;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement && skip[n.parentElement.tagName]) continue;
      if (n === node) pos = text.length + offset;
      text += n.nodeValue;
    }
    let term = String(t);
    if (!cs) {
      term = term.toLowerCase();
      text = text.toLowerCase();
    }
    let matches = 0;
    let active = 0;
    for (let i = text.indexOf(term); i !== -1; i = text.indexOf(term, i + term.length)) {
      matches++;
      if (pos >= 0 && i <= pos) active++;
    }
    return { found: true, matches: matches, activeMatch: active };
  } catch (e) {
    return { found: true };
  }
})
