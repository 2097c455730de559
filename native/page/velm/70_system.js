  // ---------------------------------------------------------- api: system --

  const systemApi = {
    os: () => {
      const ua = String(navigator.userAgent);
      if (/windows/i.test(ua)) return 'windows';
      if (/Linux|X11/.test(ua)) return 'linux';
      return 'macos';
    },
    isMacOS: () => window.velm.system.os() === 'macos',
    isWindows: () => window.velm.system.os() === 'windows',
    isLinux: () => window.velm.system.os() === 'linux',
    info: () => call('system.info'),
    architecture: () => call('system.info').then((r) => (isObject(r) ? r.arch : undefined)),
    capabilities: () => call('system.capabilities'),
    locale: () => call('system.locale'),
    battery: () => call('system.battery'),
    wifi: () => call('system.wifi'),
    idleTime: () => call('system.idleTime'),
    requirements: (ids, opts = {}) =>
      call('system.requirements', { ids: ids || null, refresh: !!(opts && opts.refresh) }),
    missing: (ids) => call('system.requirements', { ids: ids || null })
      .then((list) => (Array.isArray(list) ? list : []).filter((e) => isObject(e) && !e.ok)),
    promptMissing,
  };
