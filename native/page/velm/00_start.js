// velmor page client library, in parts: the build joins the files of this
// folder in name order into the one script added to pages, so the parts share
// one closure (this part opens it, the last one closes it). Each part after
// this one begins with its section.
//
// Added at document start to every page, after the line that sets
// window.__VELM_WIN (or the secondary-window shim) and before VELMOR_INJECT.
// Defines window.velm (the page API), window.__emit (the backend's event push
// entry) and window.__velmSampler (the sound mixer the backend drives). Every
// call leaves the page as one JSON payload through window.__invoke.
//
// The capability table is derived from each API function's own source text, so
// inside API functions:
//   - send every call as call('name', ...) with a literal name;
//   - subscribe as window.velm.api.on('event', ...) with a literal name;
//   - use another API function as window.velm.path.to.fn(...).
// A function that reaches the backend any other way needs an entry in
// FIXED_USES.
(function () {
  'use strict';

  // A second evaluation in the same document must not reset the handler table
  // or announce the page twice.
  if (window.velm) return;

  // ---------------------------------------------------------------- state --

  const CAP_READY_MS = 3000;
  const B64_SLICE = 0x8000;
  const NO_BODY_STATUSES = [204, 205, 304];
  const NO_DRAG = 'button, a, input, textarea, select, [contenteditable], [data-velm-nodrag]';
  const MAX_VOICES = 32;

  const handlers = new Map(); // event name -> functions, in registration order
  let clipWatching = false;
  const fetchSeq = new Uint32Array(1);
  let capUses = new Map(); // API path -> {calls, events}
  const capCalls = [];
  const capEvents = [];
  let capVerdicts = null; // {calls, events} once the backend has answered
  let capReady = null;
