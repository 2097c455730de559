  // ------------------------------------------------- api: audio, audioTap --

  const audioApi = {
    filters: (list) => call('audio.filters', { filters: list || [] }),
    filter: (index, patch) => call('audio.filterSet', { index, filter: patch || {} }),
    balance: (v) => call('audio.balance', { value: v }),
    clear: () => call('audio.balance', { value: 0 })
      .then(() => call('audio.filters', { filters: [] })),
    pageChain: (ctx) => pageChain(ctx),
    sampler: {
      load: async (name, source) => {
        const params = { name: String(name) };
        if (typeof source === 'string') {
          params.path = source;
        } else {
          const bytes = await binaryBytes(source);
          if (!bytes) throw new Error('sampler.load: pass a path or an ArrayBuffer');
          params.bytesB64 = toBase64(bytes);
        }
        return call('sampler.load', params);
      },
      play: (name, opts = {}) => call('sampler.play', { name: String(name), ...opts }).then((r) => {
        if (!isObject(r) || r.id === undefined || r.id === null) {
          throw new Error('sampler.play: the answer has no voice id');
        }
        const id = r.id;
        return {
          id,
          set: (patch) => call('sampler.set', { id, ...patch }),
          stop: () => call('sampler.stop', { id }),
        };
      }),
      stopAll: () => call('sampler.stopAll'),
      master: (v) => call('sampler.master', { value: v }),
      unload: (name) => call('sampler.unload', { name: String(name) }),
    },
  };

  const audioTapApi = {
    start: (opts = {}) => call('audioTap.start', opts).then((r) => {
      codedResult('audioTap', r);
      return true;
    }),
    stop: () => call('audioTap.stop'),
    on: (fn) => window.velm.api.on('audio-tap', fn),
  };
