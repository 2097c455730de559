// Tells the launcher the address of each download link (<a download>) the
// page follows, just before WebKit asks whether that navigation may go:
// WebKit does not say which navigations are downloads, and a later
// navigation of the page drops an earlier one's pending decision, which
// for a download would lose it.
(() => {
  const tell = (el) => {
    try {
      if ((el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement) && el.hasAttribute('download') && el.href) {
        window.webkit.messageHandlers.velmorDownload.postMessage(String(el.href));
      }
    } catch (e) {
      // no launcher to tell
    }
  };
  // Links in the document (in shadow trees too)...
  window.addEventListener('click', (e) => {
    for (const el of e.composedPath()) {
      if (el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement) {
        tell(el);
        break;
      }
    }
  }, true);
  // ...and links a script clicks without putting them anywhere.
  const click = HTMLElement.prototype.click;
  HTMLElement.prototype.click = function () {
    if (!this.isConnected) tell(this);
    return click.apply(this, arguments);
  };
})();
