  // --------------------------------------------------------------- events --

  function emit(msg) {
    if (msg === null || msg === undefined) return;
    const list = handlers.get(msg.event);
    if (!list) return;
    // A copy, so handlers that unsubscribe during delivery skip nobody and
    // handlers added during delivery wait for the next event.
    for (const fn of list.slice()) {
      try {
        fn(msg.data);
      } catch (err) {
        report(err);
      }
    }
  }

  function on(event, fn) {
    let list = handlers.get(event);
    if (!list) {
      list = [];
      handlers.set(event, list);
    }
    list.push(fn);
    return () => window.velm.api.off(event, fn);
  }

  function off(event, fn) {
    const list = handlers.get(event);
    if (!list) return;
    const i = list.indexOf(fn);
    if (i < 0) return;
    list.splice(i, 1);
    if (list.length === 0) handlers.delete(event);
  }
