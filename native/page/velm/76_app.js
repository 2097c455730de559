  // ------------------------------------------------------------- api: app --

  const appApi = {
    info: () => call('app.info'),
    onOpenUrl: (fn) => window.velm.api.on('open-url', (d) => fn(isObject(d) ? d.url : undefined)),
    onOpenFiles: (fn) => window.velm.api.on('open-files', (d) => fn(isObject(d) ? d.paths : undefined)),
    onNotificationClick: (fn) =>
      window.velm.api.on('notification-click', (d) => fn(isObject(d) ? d.id : undefined)),
    onNotificationAction: (fn) => window.velm.api.on('notification-action', fn),
    update: {
      check: () => call('update.check'),
      install: () => call('update.install'),
    },
    keystroke: (combo) => call('app.keystroke', { combo }),
    paste: () => call('app.paste'),
    permissions: {
      check: (name) => call('perm.check', { name }),
      request: (name) => call('perm.request', { name }),
    },
    mousePosition: () => call('app.mouse'),
    mouseTracking: {
      start: () => call('app.mouseTracking.start').then((r) => {
        codedResult('mouseTracking', r);
        return { ok: true };
      }),
      stop: () => call('app.mouseTracking.stop'),
    },
    screens: () => call('app.screens'),
    screenAt: (x, y) => call('app.screenAt', { x, y }),
    screenFor: (rect) => call('app.screenFor', { rect }),
    foregroundScreen: () => call('app.foregroundScreen'),
    matchScreen: (saved) => call('app.matchScreen', { saved }),
    onScreensChanged: (fn) => window.velm.api.on('screens-changed', fn),
    paths: () => call('app.paths'),
    setAsDefaultHandler: (ext) => call('app.setAsDefaultHandler', { ext }),
    shell: {
      open: (target) => call('shell.open', { target }),
      reveal: (path) => call('shell.reveal', { path }),
      trash: (path) => call('shell.trash', { path }),
    },
    launchAtLogin: {
      get: () => call('login.get'),
      set: (enabled) => call('login.set', { enabled }),
    },
    badge: (text) => call('app.badge', { text }),
    attention: (opts) => call('app.attention', opts || {}),
    icon: (path) => call('app.icon', { path }),
    progress: (value) => call('app.progress', { value }),
    presence: (mode) => call('app.presence', { mode }),
    power: {
      preventSleep: (reason, opts) => call('power.prevent', { reason, ...opts }),
      allowSleep: () => call('power.allow'),
    },
    frontmostApp: () => call('app.frontmost'),
    spotlight: (query) => call('app.spotlight', { query }),
    beep: () => call('sound.play', {}),
    playSound: (target) => call('sound.play', { target }),
    captureScreen: (screenId) => call('app.captureScreen', { screenId }),
    pickColor: () => call('app.pickColor'),
    thumbnail: (path, size) => call('app.thumbnail', { path, size }),
    secrets: {
      get: (key) => call('secrets.get', { key }),
      set: (key, value) => call('secrets.set', { key, value }),
      delete: (key) => call('secrets.delete', { key }),
    },
    authenticate: (reason) => call('app.authenticate', { reason }),
    nowPlaying: {
      set: (info) => call('nowplaying.set', info || {}),
      clear: () => call('nowplaying.clear'),
    },
    onMediaKey: (fn) => window.velm.api.on('media-key', fn),
    say: (text, opts) => call('app.say', { text, ...opts }),
    stopSpeaking: () => call('app.stopSpeaking'),
    voices: () => call('app.voices'),
  };
