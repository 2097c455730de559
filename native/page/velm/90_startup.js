  // -------------------------------------------------------------- start-up --

  window.velm = velm;
  window.__emit = emit;
  window.__velmSampler = makeSamplerHost();

  capUses = buildCapUses(velm);
  for (const uses of capUses.values()) {
    addDistinct(capCalls, uses.calls);
    addDistinct(capEvents, uses.events);
  }

  const firstExchange = exchange();
  capReady = new Promise((resolve) => {
    setTimeout(() => resolve(), CAP_READY_MS);
    firstExchange.then(() => resolve());
  });

  call('client.hello').catch(ignore);

  window.addEventListener('mousedown', onDragPress);

  if (typeof window.__VELM_FRAMELESS === 'boolean') setUpGrips();
})();
