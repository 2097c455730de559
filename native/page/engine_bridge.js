// Runs in the launcher's private script world, top frame only: forwards what
// the page's window.__velmorPost hands it to the launcher's message handler.
// Where the handler answers a message (the main window's does, once the
// backend has settled the call), the answer goes to the page as the
// '__velmorreply' event. The two document-start scripts run in no fixed
// order, so each side announces itself.
(function() {
  'use strict';
  var handler = window.webkit.messageHandlers.velmor;
  var deliver = function(reply) {
    if (typeof reply === 'string') document.dispatchEvent(new CustomEvent('__velmorreply', { detail: reply }));
  };
  var ignore = function() {};
  document.addEventListener('__velmorpost', function(e) {
    if (typeof e.detail !== 'string') return;
    var answer = handler.postMessage(e.detail);
    if (answer && typeof answer.then === 'function') answer.then(deliver, ignore);
  });
  var ready = function() {
    document.dispatchEvent(new Event('__velmorready'));
  };
  document.addEventListener('__velmorhello', ready);
  ready();
})();
