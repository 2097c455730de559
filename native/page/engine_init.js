(function() {
  'use strict';
  // The page side of the engine's bindings: window.__webview__ posts calls
  // to the launcher and settles them when the reply comes back.
  var post = function(message) {
    return window.__velmorPost(message);
  };
  var crypto = window.crypto || window.msCrypto;
  var pending = new Map();

  // Call ids are 32 lower-case hexadecimal digits: 16 random ones drawn once
  // per document, so no answer meant for another document can settle a call
  // of this one, then a counter.
  var idPrefix = (function() {
    var bytes = new Uint8Array(8);
    crypto.getRandomValues(bytes);
    var hex = '';
    for (var i = 0; i < bytes.length; i++) hex += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return hex;
  })();
  var idCount = 0;
  var ZEROS = '0000000000000000';
  function newId() {
    var n = (++idCount).toString(16);
    return idPrefix + ZEROS.slice(n.length) + n;
  }

  function Webview() {}

  Webview.prototype.post = function(message) {
    return post(message);
  };

  // Files the call's promise under a fresh id and posts the call.
  function send(self, method, params) {
    var id = newId();
    var promise = new Promise(function(resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
    });
    // The text JSON.stringify({id, method, params}) makes, without the
    // object: the id needs no escaping.
    self.post(typeof method === 'string'
      ? '{"id":"' + id + '","method":' + JSON.stringify(method) + ',"params":' + JSON.stringify(params) + '}'
      : JSON.stringify({ id: id, method: method, params: params }));
    return promise;
  }

  Webview.prototype.call = function(method) {
    return send(this, method, Array.prototype.slice.call(arguments, 1));
  };

  Webview.prototype.onReply = function(id, status, result) {
    var p = pending.get(id);
    if (!p) return;
    // A call is settled once; its entry goes so that the table does not grow
    // with every call the page ever made.
    pending.delete(id);
    if (result !== undefined) {
      try {
        result = JSON.parse(result);
      } catch (e) {
        p.reject(new Error('Failed to parse binding result as JSON'));
        return;
      }
    }
    if (status === 0) p.resolve(result);
    else p.reject(result);
  };

  Webview.prototype.onBind = function(name) {
    if (Object.prototype.hasOwnProperty.call(window, name)) {
      throw new Error('Property "' + name + '" already exists');
    }
    var self = this;
    var call = Webview.prototype.call;
    window[name] = function() {
      var args = Array.prototype.slice.call(arguments);
      // Through the object's call, as ever, where a page has put its own.
      if (self.call !== call) return self.call.apply(self, [name].concat(args));
      return send(self, name, args);
    };
  };

  Webview.prototype.onUnbind = function(name) {
    if (!Object.prototype.hasOwnProperty.call(window, name)) {
      throw new Error('Property "' + name + '" does not exist');
    }
    delete window[name];
  };

  window.__webview__ = new Webview();

  // Answers that come back through the launcher's reply channel: the status
  // digit, 'j' or 'u' (a result, or none: undefined), the id, and after a
  // space the result text.
  document.addEventListener('__velmorreply', function(e) {
    var r = e.detail;
    var webview = window.__webview__;
    if (typeof r !== 'string' || r.length < 3 || !webview) return;
    var status = r.charCodeAt(0) - 48;
    if (r.charAt(1) === 'u') {
      webview.onReply(r.slice(2), status, undefined);
      return;
    }
    var space = r.indexOf(' ', 2);
    if (space < 0) return;
    webview.onReply(r.slice(2, space), status, r.slice(space + 1));
  });
})();
