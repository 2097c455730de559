  // ------------------------------------------------------------- the API --

  const velm = {
    api: {
      call: (method, params) => call(method, params),
      on,
      off,
    },

    log: (msg) => call('log', { msg }),
    quit: () => call('quit'),
    notify: (title, body, opts = {}) => call('notify', { title, body, ...opts }),

    fetch: (url, init) => velmFetch(url, init),
    proxyURL,
    fileURL,

    capabilities: {
      get ready() { return capReady; },
      can: capCan,
      get: capGet,
      list: workingPaths,
      onChange: (fn) => window.velm.api.on('capabilities-change', fn),
      refresh: () => exchange(),
    },

    system: systemApi,
    win: winApi,
    menu: menuApi,
    store: storeApi,
    hotkey: hotkeyApi,
    audio: audioApi,
    audioTap: audioTapApi,
    clipboard: clipboardApi,
    macos: macosApi,
    dialog: dialogApi,
    theme: themeApi,
    app: appApi,
    tray: trayApi,
  };
