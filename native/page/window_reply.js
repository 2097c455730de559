// Secondary windows: answers that come back through the launcher's reply
// channel settle the shim's call. The text is the ok digit (1 or 0), the
// call number, a space and the result text.
(function() {
  'use strict';
  document.addEventListener('__velmorreply', function(e) {
    var r = e.detail;
    if (typeof r !== 'string' || typeof window.__velmResolve !== 'function') return;
    var space = r.indexOf(' ');
    if (space < 2) return;
    window.__velmResolve(Number(r.slice(1, space)), r.charAt(0) === '1', r.slice(space + 1));
  });
})();
