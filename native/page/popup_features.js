// Tells the launcher the features of the page's window.open calls (size
// and place of the popup window): WebKit hands them only to a browser it
// makes itself, and the launcher makes its popups' browsers of its own.
(() => {
  const open = window.open;
  window.open = function (url, target, features) {
    try {
      window.webkit.messageHandlers.velmorPopup.postMessage(features === undefined ? '' : String(features));
    } catch (e) {
      // no launcher to tell: the popup takes the default box
    }
    return open.apply(this, arguments);
  };
})();
