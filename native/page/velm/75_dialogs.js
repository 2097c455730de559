  // --------------------------------------------------- api: dialog, theme --

  const dialogApi = {
    openFile: (opts = {}) => call('dialog.openFile', { types: opts ? opts.types : undefined }),
    openFiles: (opts = {}) => call('dialog.openFiles', { types: opts ? opts.types : undefined }),
    pickFolder: () => call('dialog.pickFolder'),
    saveFile: (opts = {}) => call('dialog.saveFile', {
      types: opts ? opts.types : undefined,
      name: opts ? opts.name : undefined,
    }),
    alert: async (message, opts) =>
      call('dialog.alert', { message, ...dialogOpts('alert', opts, true) }),
    confirm: async (message, opts) =>
      call('dialog.confirm', { message, ...dialogOpts('confirm', opts, true) }),
    prompt: async (message, opts) =>
      call('dialog.prompt', { message, ...dialogOpts('prompt', opts, false) }),
  };

  const themeApi = {
    get: () => call('theme.get'),
    on: (fn) => window.velm.api.on('theme', (d) => fn(isObject(d) ? d.dark : undefined)),
  };
