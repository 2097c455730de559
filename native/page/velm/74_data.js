  // ------------------------------------------------ api: store, clipboard --

  const storeApi = {
    get: (key) => call('store.get', { key }),
    set: (key, value) => call('store.set', { key, value }),
    delete: (key) => call('store.delete', { key }),
    all: () => call('store.all'),
  };

  const clipboardApi = {
    read: () => call('clip.read'),
    write: (data) => call('clip.write', data),
    changeCount: () => call('clip.changeCount'),
    watch: (intervalMs) => {
      clipWatching = true;
      return call('clip.watch', { intervalMs });
    },
    unwatch: () => {
      clipWatching = false;
      return call('clip.unwatch');
    },
    onChange: (fn) => {
      // Subscribing alone must be enough to hear changes.
      if (!clipWatching) window.velm.clipboard.watch().catch(ignore);
      return window.velm.api.on('clipboard-change', fn);
    },
  };
