  // ----------------------------------------------------- window chrome --

  function onDragPress(e) {
    if (e.button !== 0) return;
    const target = e.target;
    if (!target || typeof target.closest !== 'function') return;
    if (!target.closest('[data-velm-drag]') || target.closest(NO_DRAG)) return;
    call(e.detail === 2 ? 'win.zoom' : 'win.startDrag').catch(ignore);
  }

  const GRIP = 5;
  const GRIPS = [
    ['nw', 'nwse-resize', { left: 0, top: 0, width: GRIP, height: GRIP }],
    ['ne', 'nesw-resize', { right: 0, top: 0, width: GRIP, height: GRIP }],
    ['sw', 'nesw-resize', { left: 0, bottom: 0, width: GRIP, height: GRIP }],
    ['se', 'nwse-resize', { right: 0, bottom: 0, width: GRIP, height: GRIP }],
    ['n', 'ns-resize', { left: GRIP, right: GRIP, top: 0, height: GRIP }],
    ['s', 'ns-resize', { left: GRIP, right: GRIP, bottom: 0, height: GRIP }],
    ['w', 'ew-resize', { top: GRIP, bottom: GRIP, left: 0, width: GRIP }],
    ['e', 'ew-resize', { top: GRIP, bottom: GRIP, right: 0, width: GRIP }],
  ];

  function mountGrips() {
    const root = document.documentElement;
    const body = document.body;
    if (!body) return;
    if ((root && root.hasAttribute('data-velm-noresize')) || body.hasAttribute('data-velm-noresize')) return;
    if (document.getElementById('__velmGrips')) return;
    const host = document.createElement('div');
    host.id = '__velmGrips';
    host.style.cssText = 'position:fixed;inset:0;z-index:2147483647;pointer-events:none';
    for (const [edge, cursor, box] of GRIPS) {
      const strip = document.createElement('div');
      const place = Object.keys(box).map((k) => k + ':' + box[k] + 'px').join(';');
      strip.style.cssText = 'position:absolute;pointer-events:auto;cursor:' + cursor + ';' + place;
      strip.addEventListener('mousedown', (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.stopPropagation();
        call('win.startResize', { edge }).catch(ignore);
      });
      host.appendChild(strip);
    }
    body.appendChild(host);
  }

  // The shim's frameless flag is only a hint: the window's own state decides.
  function setUpGrips() {
    call('win.getState').then((state) => {
      if (!isObject(state) || !isObject(state.chrome) || state.chrome.frame !== false) return;
      if (state.resizable === false) return;
      if (document.body) mountGrips();
      else document.addEventListener('DOMContentLoaded', mountGrips, { once: true });
    }).catch(ignore);
  }
