  // ---------------------------------------------- api: menu, hotkey, tray --

  const menuApi = {
    set: (menus) => call('menu.set', { menus }),
    on: (fn) => window.velm.api.on('menu', (d) => fn(isObject(d) ? d.id : undefined)),
    update: (id, patch = {}) => call('menu.update', { id, ...patch }),
    get: (id) => call('menu.get', { id }),
    setContext: (items) => call('menu.setContext', { items }),
    onContext: (fn) => window.velm.api.on('contextmenu', (d) => fn(isObject(d) ? d.id : undefined)),
  };

  const hotkeyApi = {
    register: (id, combo) => call('hotkey.register', { id, combo }),
    unregister: (id) => call('hotkey.unregister', { id }),
    on: (fn) => window.velm.api.on('hotkey', (d) => fn(isObject(d) ? d.id : undefined)),
  };

  const trayApi = {
    set: (tray) => call('tray.set', tray),
    remove: () => call('tray.remove'),
    position: () => call('tray.position'),
    on: (fn) => window.velm.api.on('tray', (d) => fn(isObject(d) ? d.id : undefined)),
    onClick: (fn) => window.velm.api.on('trayclick', () => fn()),
  };
