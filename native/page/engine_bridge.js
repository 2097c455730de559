// Runs in the launcher's private script world, top frame only: forwards what
// the page's window.__velmorPost hands it to the launcher's message handler.
// The two document-start scripts run in no fixed order, so each side
// announces itself.
(function() {
  'use strict';
  var handler = window.webkit.messageHandlers.velmor;
  document.addEventListener('__velmorpost', function(e) {
    if (typeof e.detail === 'string') handler.postMessage(e.detail);
  });
  var ready = function() {
    document.dispatchEvent(new Event('__velmorready'));
  };
  document.addEventListener('__velmorhello', ready);
  ready();
})();
