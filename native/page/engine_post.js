// Defines window.__velmorPost for the page's own scripts: messages queue
// until the private-world bridge has answered.
(function() {
  'use strict';
  var queue = [];
  var ready = false;
  function send(message) {
    document.dispatchEvent(new CustomEvent('__velmorpost', { detail: message }));
  }
  document.addEventListener('__velmorready', function() {
    if (ready) return;
    ready = true;
    queue.splice(0).forEach(send);
  });
  window.__velmorPost = function(message) {
    if (ready) send(String(message));
    else queue.push(String(message));
  };
  document.dispatchEvent(new Event('__velmorhello'));
})();
