  // -------------------------------------------------------------- helpers --

  const ignore = () => {};

  // One backend call. Always a promise, also when the payload cannot be
  // encoded or the host's __invoke throws.
  function call(method, params) {
    try {
      return Promise.resolve(window.__invoke(JSON.stringify({ method, params })));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  // Shows a handler's error as uncaught without disturbing the caller.
  function report(err) {
    if (typeof window.reportError === 'function') {
      window.reportError(err);
    } else {
      setTimeout(() => { throw err; }, 0);
    }
  }

  const isObject = (v) => v !== null && typeof v === 'object';
  const ownValue = (obj, key) =>
    (isObject(obj) && Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : undefined);
  const addDistinct = (into, items) => {
    for (const item of items) if (!into.includes(item)) into.push(item);
  };

  // One fromCharCode per slice keeps large buffers under the argument limit.
  function toBase64(bytes) {
    let bin = '';
    for (let i = 0; i < bytes.length; i += B64_SLICE) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + B64_SLICE));
    }
    return btoa(bin);
  }

  function fromBase64(text) {
    if (!text) return new Uint8Array(0);
    const bin = atob(text);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }

  // The bytes of an ArrayBuffer, or only the range a typed array or DataView
  // covers; null for anything else. The tag test also accepts buffers made in
  // another frame.
  function viewBytes(v) {
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    if (Object.prototype.toString.call(v) === '[object ArrayBuffer]') return new Uint8Array(v);
    return null;
  }

  const isBlob = (v) => typeof Blob === 'function' && v instanceof Blob;

  async function binaryBytes(v) {
    const bytes = viewBytes(v);
    if (bytes) return bytes;
    if (isBlob(v)) return new Uint8Array(await v.arrayBuffer());
    return null;
  }

  // Audio values: a missing or non-numeric value takes the default, 0 stays 0.
  const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  const given = (v) => typeof v === 'number' && Number.isFinite(v);
  const glide = (param, value, ctx, timeConstant) =>
    param.setTargetAtTime(value, ctx.currentTime, timeConstant);

  // A screen option: an entry as app.screens lists it, or its id.
  const scrId = (s) => (isObject(s) ? s.id : s);
