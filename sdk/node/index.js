// velmor: the backend side of a velmor desktop application, in Node.
//
// An App starts velmor-launcher on a page, owns the socket it talks over,
// and turns the launcher's text lines into methods, promises and callbacks:
// one method per command, replies as promises, events as callbacks, and page
// calls routed to handlers by method name.
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { randomBytes } from 'node:crypto';

const DEFAULT_TIMEOUT_MS = 10_000;
const START_TIMEOUT_MS = 15_000;
// The launcher allows a navigation it was not answered about after 400 ms;
// an answer must be on its way well before that.
const NAVIGATION_BUDGET_MS = 350;

export class VelmorError extends Error {
  constructor(message) {
    super(message);
    this.name = 'VelmorError';
  }
}

// Thrown by a call handler to reject the page's promise with `value`
// itself instead of {error: message}.
export class CallError extends Error {
  constructor(value) {
    super(typeof value === 'string' ? value : JSON.stringify(value));
    this.name = 'CallError';
    this.value = value;
  }
}

export class VelmorTimeout extends VelmorError {
  constructor(command, ms) {
    super(`velmor: ${command} got no reply within ${ms} ms`);
    this.name = 'VelmorTimeout';
    this.command = command;
    this.timeout = ms;
  }
}

// ---------------------------------------------------------------- fields --

// Every field of every command goes through here. `kind` says what the
// launcher does with that field:
//   'escaped': the launcher unescapes it, so any text can be carried;
//   'text':    taken as it is, so it cannot hold a line break;
//   'field':   a TAB-separated field taken as it is: no line break, no TAB;
//   'word':    an id or a word ended by a space: none of those, not empty.
// A value that cannot be carried throws instead of turning into another
// command or shifting the fields after it.
export function wireField(value, kind = 'field', what = 'field') {
  const s = value === undefined || value === null ? '' : String(value);
  if (kind === 'escaped') {
    return s.replace(/[\\\n\r\t]/g, (c) => (c === '\\' ? '\\\\' : c === '\n' ? '\\n' : c === '\r' ? '\\r' : '\\t'));
  }
  const bad = kind === 'text' ? /[\r\n]/ : kind === 'field' ? /[\r\n\t]/ : /[\r\n\t ]/;
  if (bad.test(s) || (kind === 'word' && s === '')) {
    const rule = kind === 'text' ? 'a line break' : kind === 'field' ? 'a line break or a TAB' : 'a space, a TAB or a line break';
    throw new VelmorError(kind === 'word' && s === '' ? `velmor: ${what} is empty` : `velmor: ${what} cannot contain ${rule}: ${JSON.stringify(s)}`);
  }
  return s;
}

const flag = (v) => (v ? '1' : '0');
// Fields left undefined stay empty: the launcher keeps that aspect as it is.
const optFlag = (v) => (v === undefined || v === null ? '' : flag(v));

// The wire's reverse of the escaped fields (NOTIFYACTION reply texts).
function unescapeWire(s) {
  return s.replace(/\\(.)/gs, (_, c) => (c === 'n' ? '\n' : c === 't' ? '\t' : c === 'r' ? '\r' : c));
}

// Origin of a page address, as the launcher reports it with every call.
export function originOf(url) {
  const at = url.indexOf('://');
  if (at < 0) return 'null';
  const scheme = url.slice(0, at).toLowerCase();
  if (scheme === 'file') return 'file://';
  let host = url.slice(at + 3);
  const end = host.search(/[/?#]/);
  if (end >= 0) host = host.slice(0, end);
  const colon = host.lastIndexOf(':');
  if (colon >= 0 && !host.slice(colon).includes(']')) {
    const port = host.slice(colon + 1);
    if (port === '0' || (scheme === 'http' && port === '80') || (scheme === 'https' && port === '443')) {
      host = host.slice(0, colon);
    }
  }
  return `${scheme}://${host}`;
}

const isWebAddress = (page) => page.startsWith('http://') || page.startsWith('https://');

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // next folder
    }
  }
  return null;
}

function sizeText(size) {
  if (size === undefined || size === null) return '';
  if (Array.isArray(size)) return `${Math.round(size[0])}x${Math.round(size[1])}`;
  if (typeof size === 'object') return `${Math.round(size.width)}x${Math.round(size.height)}`;
  return wireField(size, 'word', 'size');
}

// ------------------------------------------------------------ menu items --

// Menu, tray and context-menu items, as the launcher's item lines:
//   {id, label, key, checked, disabled}  an item (key: "ctrl+s"; an
//                                        upper-case letter adds Shift)
//   {id, label, items: [...]}            a submenu
//   {role: 'copy'}                       a role item
//   '-' or {separator: true}             a separator
function itemLines(items, out = []) {
  for (const item of items || []) {
    if (item === '-' || (item && item.separator)) {
      out.push('SEP');
    } else if (item && item.role && item.id === undefined) {
      out.push('ROLEITEM ' + wireField(item.role, 'text', 'role'));
    } else if (item && Array.isArray(item.items)) {
      out.push(`SUB ${wireField(item.id, 'field', 'item id')}\t${wireField(item.label ?? item.id, 'field', 'item label')}`);
      itemLines(item.items, out);
      out.push('SUBEND');
    } else if (item) {
      const flags = (item.checked ? 'c' : '') + (item.disabled || item.enabled === false ? 'd' : '');
      out.push(
        `ITEM ${wireField(item.id, 'field', 'item id')}\t${wireField(item.label ?? item.id, 'field', 'item label')}` +
          `\t${wireField(item.key, 'field', 'item key')}\t${flags}`,
      );
    }
  }
  return out;
}

// --------------------------------------------------------------- the app --

export class App extends EventEmitter {
  constructor(page, options = {}) {
    super();
    if (typeof page !== 'string' || page === '') throw new VelmorError('velmor: App needs the page to show');
    const { title, size, version, launcher, env, allowedOrigins } = options;
    this.page = isWebAddress(page) ? page : path.resolve(page);
    this.title = title;
    this.size = size;
    this.version = version;
    this.launcherPath = launcher || process.env.VELMOR_LAUNCHER || findOnPath('velmor-launcher');
    this.env = env || {};
    this.allowedOrigins = allowedOrigins ? [...allowedOrigins] : [isWebAddress(this.page) ? originOf(this.page) : 'file://'];
    this.exitCode = null;

    this._handlers = new Map();
    this._pending = new Map();
    this._seq = 0;
    this._socket = null;
    this._child = null;
    this._dir = null;
    this._closed = null;
    this._onEvent = null;
    this._onNavigate = null;
    this._onPopup = null;
    this._greetingClose = null;

    this.window = new WindowCommands(this);
    this.menu = new MenuCommands(this);
    this.tray = new TrayCommands(this);
    this.contextMenu = new ContextMenuCommands(this);
    this.clipboard = new ClipboardCommands(this);
    this.dialog = new DialogCommands(this);
    this.secret = new SecretCommands(this);
    this.cookies = new CookieCommands(this);
    this.hotkey = new HotkeyCommands(this);
    this.shell = new ShellCommands(this);
    this.power = new PowerCommands(this);
    this.login = new LoginCommands(this);
    this.speech = new SpeechCommands(this);
    this.permission = new PermissionCommands(this);
    this.audioTap = new AudioTapCommands(this);
    this.find = new FindCommands(this);
    this.taskbar = new TaskbarCommands(this);
  }

  // ------------------------------------------------------------ life --

  // Starts the launcher and resolves once it has connected and greeted with
  // this app's token.
  async start() {
    if (this._child) throw new VelmorError('velmor: the app was started already');
    if (!this.launcherPath) {
      throw new VelmorError('velmor: velmor-launcher not found: pass {launcher}, set VELMOR_LAUNCHER or put it on PATH');
    }
    // mkdtemp makes the folder 0700: only this user can reach the socket.
    this._dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-'));
    fs.chmodSync(this._dir, 0o700);
    const sockPath = path.join(this._dir, 'sock');
    const token = randomBytes(24).toString('hex');
    const server = net.createServer();
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(sockPath, resolve);
    });

    const args = [this.page, sockPath];
    if (this.title !== undefined || this.size !== undefined || this.version !== undefined) {
      args.push(this.title === undefined ? 'velmor' : String(this.title));
      if (this.size !== undefined || this.version !== undefined) args.push(sizeText(this.size) || '960x640');
      if (this.version !== undefined) args.push(String(this.version));
    }
    const env = { ...process.env, ...this.env, VELMOR_PIPE_TOKEN: token };
    const child = spawn(this.launcherPath, args, { env, stdio: ['ignore', 'inherit', 'inherit'] });
    this._child = child;
    // Spawn failures are reported through start(); a failed kill later on
    // must not end this process.
    child.on('error', () => {});
    this._closed = new Promise((resolve) => {
      child.once('close', (code, signal) => {
        this.exitCode = code ?? 128 + (os.constants.signals[signal] || 0);
        this._failPending(new VelmorError(`velmor: the launcher ended (exit code ${this.exitCode})`));
        this._cleanup();
        this._deliver('closed', this.exitCode);
        resolve(this.exitCode);
      });
    });

    try {
      const socket = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new VelmorError('velmor: the launcher did not connect')), START_TIMEOUT_MS);
        child.once('error', (err) => {
          clearTimeout(timer);
          reject(new VelmorError(`velmor: cannot start ${this.launcherPath}: ${err.message}`));
        });
        this._closed.then((code) => {
          clearTimeout(timer);
          reject(new VelmorError(`velmor: the launcher ended before connecting (exit code ${code})`));
        });
        server.once('connection', (s) => {
          clearTimeout(timer);
          resolve(s);
        });
      });
      // One launcher, one connection: nobody else gets in afterwards, and
      // the folder, which only held the socket, can go now.
      server.close();
      server.on('connection', (s) => s.destroy());
      fs.rmSync(this._dir, { recursive: true, force: true });
      this._dir = null;
      await this._greeting(socket, token);
    } catch (err) {
      server.close();
      child.kill('SIGKILL');
      await this._closed;
      throw err;
    }
    return this;
  }

  // The first line must be HELLO and this app's token; then the normal
  // reader takes over.
  _greeting(socket, token) {
    socket.setEncoding('utf8');
    socket.setNoDelay(true);
    return new Promise((resolve, reject) => {
      let buf = '';
      const timer = setTimeout(() => fail(new VelmorError('velmor: the launcher did not greet')), START_TIMEOUT_MS);
      const fail = (err) => {
        clearTimeout(timer);
        socket.off('data', onData);
        socket.destroy();
        reject(err);
      };
      const onData = (chunk) => {
        buf += chunk;
        const nl = buf.indexOf('\n');
        if (nl < 0) return;
        clearTimeout(timer);
        socket.off('data', onData);
        if (buf.slice(0, nl) !== `HELLO ${token}`) {
          fail(new VelmorError('velmor: the process on the socket did not greet with this app\'s token'));
          return;
        }
        this._attach(socket, buf.slice(nl + 1));
        resolve();
      };
      const onClose = () => fail(new VelmorError('velmor: the launcher closed the connection before greeting'));
      socket.on('data', onData);
      socket.once('close', onClose);
      this._greetingClose = onClose;
    });
  }

  _attach(socket, rest) {
    this._socket = socket;
    socket.off('close', this._greetingClose);
    // Only the new chunk is searched, so a long line arriving in many reads
    // costs no more than its length.
    let buf = '';
    const line = (text) => {
      try {
        this._line(text);
      } catch (err) {
        reportError('line', err);
      }
    };
    const feed = (chunk) => {
      let nl = chunk.indexOf('\n');
      if (nl < 0) {
        buf += chunk;
        return;
      }
      line(buf + chunk.slice(0, nl));
      let start = nl + 1;
      while ((nl = chunk.indexOf('\n', start)) >= 0) {
        line(chunk.slice(start, nl));
        start = nl + 1;
      }
      buf = chunk.slice(start);
    };
    socket.on('data', feed);
    socket.on('error', () => {});
    socket.on('close', () => {
      this._socket = null;
    });
    if (rest) feed(rest);
  }

  // The launcher's process id (undefined before start()).
  get pid() {
    return this._child ? this._child.pid : undefined;
  }

  // Resolves with the launcher's exit code once it has ended.
  waitClosed() {
    return this._closed || Promise.resolve(this.exitCode);
  }

  // Asks the launcher to end (QUIT).
  quit() {
    if (this._socket) this._write('QUIT');
  }

  // Ends the launcher (QUIT, then SIGKILL when it has not gone within
  // `graceMs`) and removes the private folder. Resolves with the exit code.
  async close(graceMs = 5000) {
    if (!this._child) return this.exitCode;
    if (this.exitCode === null) {
      this.quit();
      const timer = setTimeout(() => this._child && this._child.kill('SIGKILL'), graceMs);
      await this._closed;
      clearTimeout(timer);
    }
    return this.exitCode;
  }

  async [Symbol.asyncDispose || Symbol.for('Symbol.asyncDispose')]() {
    await this.close();
  }

  _cleanup() {
    if (this._socket) this._socket.destroy();
    this._socket = null;
    if (this._dir) fs.rmSync(this._dir, { recursive: true, force: true });
    this._dir = null;
  }

  // ------------------------------------------------------------ wire --

  _write(line) {
    if (!this._socket) throw new VelmorError('velmor: not connected to a launcher');
    this._socket.write(line + '\n');
  }

  // Sends one line exactly as given (for anything the methods do not cover).
  sendRaw(line) {
    this._write(wireField(line, 'text', 'a raw line'));
  }

  // A command that is answered with GOT. `build` gets the request id and
  // returns the line; `settled` ids come back without their q (the answer
  // goes through the launcher's call settling, which strips it).
  _request(command, build, { timeout = DEFAULT_TIMEOUT_MS, settled = false } = {}) {
    const n = ++this._seq;
    const line = build(`q${n}`);
    const key = settled ? String(n) : `q${n}`;
    return new Promise((resolve, reject) => {
      const entry = { resolve, reject, timer: null };
      if (timeout > 0) {
        entry.timer = setTimeout(() => {
          this._pending.delete(key);
          reject(new VelmorTimeout(command, timeout));
        }, timeout);
      }
      this._pending.set(key, entry);
      try {
        this._write(line);
      } catch (err) {
        clearTimeout(entry.timer);
        this._pending.delete(key);
        reject(err);
      }
    });
  }

  _failPending(err) {
    for (const entry of this._pending.values()) {
      clearTimeout(entry.timer);
      entry.reject(err);
    }
    this._pending.clear();
  }

  // Calls every listener of `event`; a listener that throws or rejects is
  // reported and never stops the reader.
  _deliver(event, ...args) {
    for (const fn of this.listeners(event)) {
      try {
        const r = fn.apply(this, args);
        if (r && typeof r.then === 'function') r.then(undefined, (err) => reportError(event, err));
      } catch (err) {
        reportError(event, err);
      }
    }
  }

  _line(line) {
    const sp = line.indexOf(' ');
    const word = sp < 0 ? line : line.slice(0, sp);
    const rest = sp < 0 ? '' : line.slice(sp + 1);
    switch (word) {
      case 'GOT': return this._got(rest);
      case 'CALL': return this._call(rest);
      case 'NAVQ': return this._navq(rest);
      case 'POPUPQ': return this._popupq(rest);
      case 'WINGEOM': return this._deliver('window_geometry', rest);
      case 'WINCLOSED': return this._deliver('window_closed', rest);
      case 'WINSTATE': {
        const at = rest.indexOf(' ');
        const state = at < 0 ? null : parseJson(rest.slice(at + 1));
        if (at < 0 || state === undefined) break;
        return this._deliver('window_state', { window: rest.slice(0, at), ...state });
      }
      case 'NAV': case 'POPUP': case 'DOWNLOAD': case 'DROP': {
        const value = parseJson(rest);
        if (value === undefined) break;
        return this._deliver({ NAV: 'navigation', POPUP: 'popup', DOWNLOAD: 'download', DROP: 'drop' }[word], value);
      }
      case 'MENU': return this._deliver('menu', rest);
      case 'CTX': return this._deliver('context_menu', rest);
      case 'TRAY': return this._deliver('tray_menu', rest);
      case 'TRAYCLICK': return this._deliver('tray_click');
      case 'HOTKEY': return this._deliver('hotkey', rest);
      case 'NOTIFYCLICK': return this._deliver('notification_click', rest);
      case 'NOTIFYACTION': {
        const [id, action = '', reply = ''] = rest.split('\t');
        return this._deliver('notification_action', { id, action, reply: unescapeWire(reply) });
      }
      case 'CLIPCHANGE': {
        const [count, self] = rest.split(' ');
        return this._deliver('clipboard_change', { count: Number(count), self: self === '1' });
      }
      case 'SYS': {
        if (rest === 'screens') return this._deliver('screens_changed');
        if (rest === 'sleep') return this._deliver('sleep');
        if (rest === 'wake') return this._deliver('wake');
        if (rest.startsWith('theme ')) return this._deliver('theme', rest.slice(6));
        break;
      }
      case 'AUDIOTAP': {
        const [pcm, rate, channels, frames, time] = rest.split('\t');
        return this._deliver('audio', {
          pcm: Buffer.from(pcm, 'base64'),
          sampleRate: Number(rate),
          channels: Number(channels),
          frames: Number(frames),
          time: Number(time),
        });
      }
      default:
        break;
    }
    if (this._onEvent) {
      try {
        this._onEvent(line);
      } catch (err) {
        reportError('onEvent', err);
      }
    }
  }

  _got(rest) {
    const sp = rest.indexOf(' ');
    const id = sp < 0 ? rest : rest.slice(0, sp);
    const entry = this._pending.get(id);
    if (!entry) return;
    this._pending.delete(id);
    clearTimeout(entry.timer);
    const value = parseJson(sp < 0 ? '' : rest.slice(sp + 1));
    if (value === undefined) entry.reject(new VelmorError(`velmor: reply ${id} is not JSON: ${rest.slice(sp + 1, sp + 81)}`));
    else entry.resolve(value);
  }

  // ------------------------------------------------------- page calls --

  // Routes page calls of `method` to fn(params, info); its result (or the
  // value its promise settles to) answers the page, a thrown error rejects
  // the page's promise with {error: message}.
  handle(method, fn) {
    if (typeof fn !== 'function') throw new VelmorError('velmor: handle() needs a function');
    this._handlers.set(method, fn);
    return this;
  }

  unhandle(method) {
    this._handlers.delete(method);
    return this;
  }

  _call(rest) {
    const sp = rest.indexOf(' ');
    if (sp < 0) return;
    const id = rest.slice(0, sp);
    const colon = id.indexOf(':');
    const info = { id, window: colon < 0 ? 'main' : id.slice(0, colon), origin: 'null', method: '' };
    let params;
    try {
      const outer = JSON.parse(rest.slice(sp + 1));
      // The launcher appends the real origin after whatever the page passed.
      if (Array.isArray(outer) && outer.length > 1 && typeof outer[outer.length - 1] === 'string') {
        info.origin = outer[outer.length - 1];
      }
      if (!this.allowedOrigins.includes(info.origin)) {
        return this._ret(id, 1, { error: `origin ${info.origin} is not allowed` });
      }
      const payload = JSON.parse(outer[0]);
      info.method = String(payload.method);
      params = payload.params;
    } catch {
      return this._ret(id, 1, { error: 'malformed call' });
    }
    const fn = this._handlers.get(info.method) || this._builtin(info.method);
    if (!fn) return this._ret(id, 1, { error: `unknown method: ${info.method}` });
    const failed = (err) => this._ret(id, 1, err instanceof CallError ? err.value
      : { error: err && err.message !== undefined ? String(err.message) || err.name : String(err) });
    let result;
    try {
      result = fn.call(this, params, info);
    } catch (err) {
      return failed(err);
    }
    // A plain value is answered at once; a promise when it settles.
    if (result && typeof result.then === 'function') result.then((v) => this._ret(id, 0, v), failed);
    else this._ret(id, 0, result);
  }

  // The page library's own start-up calls, unless the app handles them: it
  // asks which of its calls this backend serves (the ones with a handler;
  // events are the backend's to push, so none is refused) and says hello.
  _builtin(method) {
    if (method === 'client.hello') return () => null;
    if (method !== 'client.capabilities') return null;
    return (params) => {
      const calls = {};
      const events = {};
      for (const m of (params && params.calls) || []) calls[m] = this._handlers.has(m) ? true : { why: 'gate' };
      for (const e of (params && params.events) || []) events[e] = true;
      return { calls, events };
    };
  }

  _ret(id, status, result) {
    if (!this._socket) return;
    let text;
    try {
      text = JSON.stringify(result === undefined ? null : result);
    } catch (err) {
      status = 1;
      text = JSON.stringify({ error: `velmor: result of the call cannot be sent: ${err.message}` });
    }
    this._write(`RET ${id} ${status} ${text ?? 'null'}`);
  }

  // Pushes an event into a page: window.velm.api.on(event, fn) receives
  // `data` there. `window` '*' reaches every window.
  emitToPage(event, data, window) {
    return this.eval(`window.__emit(${JSON.stringify({ event, data })})`, window);
  }

  // ------------------------------------------------------- questions --

  // fn(url, {window, kind}) → true (allow), false (deny), or 'allow',
  // 'deny', 'external'. Answered before the launcher's 400 ms default; a
  // handler that is later lets the default (allow) stand, and says so.
  onNavigate(fn) {
    this._onNavigate = fn;
    return this;
  }

  // fn({popup, source, url, default}) → 'window', 'external', 'deny' (or
  // anything the launcher accepts). Same deadline as onNavigate.
  onPopup(fn) {
    this._onPopup = fn;
    return this;
  }

  // fn(line) for every line no typed event covers.
  onEvent(fn) {
    this._onEvent = fn;
    return this;
  }

  _navq(rest) {
    const sp = rest.indexOf(' ');
    if (sp < 0) return;
    const token = rest.slice(0, sp);
    const [window, url = '', kind = ''] = rest.slice(sp + 1).split('\t');
    if (!this._onNavigate) return this._deliver('navigation_question', { token, window, url, kind });
    this._answer('NAVR', token, `navigation to ${url}`, () => this._onNavigate(url, { window, kind }), (v) =>
      v === true ? 'allow' : v === false ? 'deny' : String(v));
  }

  _popupq(rest) {
    const sp = rest.indexOf(' ');
    if (sp < 0) return;
    const token = rest.slice(0, sp);
    const [popup, source = '', url = '', dflt = ''] = rest.slice(sp + 1).split('\t');
    const q = { popup: popup === '-' ? null : popup, source, url, default: dflt };
    if (!this._onPopup) return this._deliver('popup_question', { token, ...q });
    this._answer('POPUPR', token, `popup of ${url}`, () => this._onPopup(q), (v) => String(v));
  }

  // Answers a navigation_question by hand: 'allow', 'deny' or 'external'.
  navigateReply(token, decision) {
    this._write(`NAVR ${wireField(token, 'word', 'token')} ${wireField(decision, 'text', 'decision')}`);
  }

  // Answers a popup_question by hand: 'window', 'external' or 'deny'.
  popupReply(token, decision) {
    this._write(`POPUPR ${wireField(token, 'word', 'token')} ${wireField(decision, 'text', 'decision')}`);
  }

  // A handler's null or undefined leaves the launcher's default; so does a
  // handler that throws or is late (both reported on standard error).
  async _answer(word, token, what, ask, decisionOf) {
    const started = Date.now();
    try {
      const value = await ask();
      if (value === undefined || value === null) return;
      const decision = decisionOf(value);
      const took = Date.now() - started;
      if (took > NAVIGATION_BUDGET_MS) {
        console.error(`velmor: the answer to the ${what} came after ${took} ms; the launcher's default applied`);
        return;
      }
      if (!this._socket) return;
      if (word === 'NAVR') this.navigateReply(token, decision);
      else this.popupReply(token, decision);
    } catch (err) {
      reportError(word === 'NAVR' ? 'onNavigate' : 'onPopup', err);
    }
  }

  // ------------------------------------------------- single commands --

  // Runs a script in a window (default the main window; '*' every window).
  eval(js, window) {
    const script = wireField(js, 'escaped');
    this._write(window && window !== 'main' ? `EVAL@${wireField(window, 'word', 'window id')} ${script}` : `EVAL ${script}`);
  }

  // One GET query word ("screens", "win:w1", "clipboard", "idle", ...).
  get(query, opts) {
    return this._request(`GET ${query}`, (id) => `GET ${id} ${wireField(query, 'text', 'query')}`, opts);
  }

  // A desktop notification. actions: [{id, title, reply?, placeholder?}].
  notify({ id = '', title = '', body = '', subtitle = '', sound = false, actions } = {}) {
    const f = (v, what) => wireField(v, 'field', `notification ${what}`);
    const acts = actions && actions.length ? wireField(JSON.stringify(actions), 'escaped') : '';
    this._write(`NOTIFY ${f(id, 'id')}\t${f(title, 'title')}\t${f(body, 'body')}\t${f(subtitle, 'subtitle')}\t${flag(sound)}\t${acts}`);
  }

  keystroke(combo, opts) {
    return this._request('KEYSTROKE', (id) => `KEYSTROKE ${id} ${wireField(combo, 'text', 'key combination')}`, opts);
  }

  // Plays a sound file or a sound name; no name: the default beep.
  sound(name, opts) {
    return this._request('SOUND', (id) => (name ? `SOUND ${id} ${wireField(name, 'escaped')}` : `SOUND ${id}`), opts);
  }

  // Asks the user to prove who they are. Waits for the user: no time-out
  // unless one is given.
  auth(reason = '', { timeout = 0 } = {}) {
    return this._request('AUTH', (id) => `AUTH ${id} ${wireField(reason, 'escaped')}`, { timeout });
  }

  // Renders a window's page to a PDF file.
  pdf(file, { window, timeout = 60_000 } = {}) {
    const p = wireField(file, 'escaped');
    return this._request('PDF', (id) => (window && window !== 'main' ? `PDF@${wireField(window, 'word', 'window id')} ${id} ${p}` : `PDF ${id} ${p}`), { timeout });
  }

  capture(screen = 0, opts) {
    return this._request('CAPTURE', (id) => `CAPTURE ${id} ${Math.trunc(Number(screen)) || 0}`, opts);
  }

  thumbnail(file, size, opts) {
    return this._request('THUMB', (id) => `THUMB ${id} ${wireField(file, 'escaped')}${size ? `\t${Math.trunc(size)}` : ''}`, opts);
  }

  // Starts dragging files out of the window (during a mouse press).
  dragOut(paths, { window } = {}) {
    const list = paths.map((p) => wireField(p, 'escaped')).join('\t');
    this._write(window && window !== 'main' ? `DRAGOUT@${wireField(window, 'word', 'window id')} \t${list}` : `DRAGOUT \t${list}`);
  }

  print(window) {
    this._write(window && window !== 'main' ? `PRINT@${wireField(window, 'text', 'window id')}` : 'PRINT');
  }

  reload() {
    this._write('RELOAD');
  }

  // Restricts the socket at `file` to this user (the launcher checks it).
  pipeLock(file) {
    this._write(`PIPELOCK ${wireField(file, 'text', 'path')}`);
  }

  // Commands this launcher answers as not available on this system.
  osa(script, opts) { return this._unsupported('OSA', script, opts); }
  ocr(arg, opts) { return this._unsupported('OCR', arg, opts); }
  record(arg, opts) { return this._unsupported('RECORD', arg, opts); }
  windowControls(arg, opts) { return this._unsupported('WINCTRL', arg, opts); }
  pickColor(arg, opts) { return this._unsupported('PICKCOLOR', arg, opts); }
  spotlight(arg, opts) { return this._unsupported('SPOTLIGHT', arg, opts); }
  ai(operation, text = '', opts) {
    return this._request('AI', (id) => `AI ${wireField(operation, 'word', 'operation')} ${id} ${wireField(text, 'text', 'text')}`, opts);
  }

  _unsupported(word, arg, opts) {
    return this._request(word, (id) => `${word} ${id} ${wireField(arg ?? '', 'text', 'argument')}`, opts);
  }
}

function parseJson(text) {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function reportError(where, err) {
  console.error(`velmor: ${where} handler failed:`, err);
}

const target = (window) => (window && window !== 'main' ? `@${wireField(window, 'word', 'window id')} ` : ' ');

// ---------------------------------------------------------- namespaces --

class Commands {
  constructor(app) {
    this.app = app;
  }
}

class WindowCommands extends Commands {
  // Opens a secondary window; an id that is open already is only raised.
  open(id, url = '', { title = '', size, frame = true, transparent = false, squareCorners = false, x, y, menuBar = true, owner = '' } = {}) {
    const f = (v, what) => wireField(v, 'field', what);
    if (id === 'main') throw new VelmorError('velmor: "main" is the main window');
    const fields = new Array(15).fill('');
    // Other commands end the id at a space, so it is a word here too.
    fields[0] = wireField(id, 'word', 'window id');
    fields[1] = f(url, 'page');
    fields[2] = f(title, 'title');
    fields[3] = sizeText(size);
    fields[4] = frame ? '' : '0';
    fields[6] = transparent ? '1' : '';
    fields[8] = squareCorners ? '1' : '';
    if (x !== undefined && y !== undefined) {
      fields[10] = String(Math.round(x));
      fields[11] = String(Math.round(y));
    }
    fields[12] = menuBar ? '' : '0';
    fields[14] = f(owner, 'owner');
    this.app._write('WINOPEN ' + fields.join('\t').replace(/\t+$/, ''));
  }

  close(id) {
    this.app._write(`WINCLOSE ${wireField(id, 'text', 'window id')}`);
  }

  // One window operation: 'center', 'minimize', 'pos 10 20', 'ontop 1', ...
  op(operation, window) {
    this.app._write(`WINOP${target(window)}${wireField(operation, 'text', 'operation')}`);
  }

  title(text, window) {
    this.app._write(`TITLE${target(window)}${wireField(text, 'text', 'title')}`);
  }

  size(width, height, window) {
    this.app._write(`SIZE${target(window)}${Math.round(width)} ${Math.round(height)}`);
  }

  // Frame, controls, transparency, backdrop, corners, menu bar; an option
  // left out keeps that aspect.
  chrome({ frame, controls, transparent, backdrop, squareCorners, menuBar } = {}, window) {
    const fields = [optFlag(frame), wireField(controls, 'field', 'controls'), optFlag(transparent),
      wireField(backdrop, 'field', 'backdrop'), optFlag(squareCorners), '', optFlag(menuBar)];
    this.app._write(`CHROME${target(window)}${fields.join('\t')}`);
  }

  // Starts moving the window with the pointer (during a mouse press).
  drag(window) {
    this.app._write(window && window !== 'main' ? `DRAGWIN@${wireField(window, 'word', 'window id')}` : 'DRAGWIN');
  }

  // Starts resizing from an edge: n, s, e, w, ne, nw, sw, se.
  resize(edge, window) {
    this.app._write(`RESIZEWIN${target(window)}${wireField(edge, 'word', 'edge')}`);
  }

  list(opts) {
    return this.app.get('windows', opts);
  }

  state(window, opts) {
    return this.app.get(window && window !== 'main' ? `win:${window}` : 'win', opts);
  }
}

class MenuCommands extends Commands {
  // menus: [{title, items: [...]}, {role: 'edit', items: [...]}]
  set(menus, { window } = {}) {
    const lines = [window !== undefined ? `MENUBEGIN@${wireField(window, 'word', 'window id')}` : 'MENUBEGIN'];
    for (const m of menus) {
      lines.push(m.role ? `MENUROLE ${wireField(m.role, 'text', 'menu role')}` : `MENU ${wireField(m.title, 'text', 'menu title')}`);
      itemLines(m.items, lines);
    }
    lines.push('MENUEND');
    this.app._write(lines.join('\n'));
  }

  // Back to the app menu in that window.
  reset(window) {
    this.app._write(`MENURESET@${wireField(window, 'text', 'window id')}`);
  }

  // Patches one item everywhere (or in one window's own menu); an option
  // left out keeps that aspect.
  update(id, { label, checked, enabled } = {}, { window } = {}) {
    const fields = [wireField(id, 'field', 'item id'), wireField(label, 'field', 'label'), optFlag(checked), optFlag(enabled)];
    this.app._write(`MENUUPD${window !== undefined ? `@${wireField(window, 'word', 'window id')} ` : ' '}${fields.join('\t')}`);
  }

  item(id, window, opts) {
    return this.app.get(window !== undefined ? `item@${window}:${id}` : `item:${id}`, opts);
  }
}

class TrayCommands extends Commands {
  // icon: an image file, or 'emoji:' and the characters to draw.
  set({ title = '', icon = '', tooltip = '', primaryAction = false, items = [] } = {}) {
    const f = (v, what) => wireField(v, 'field', `tray ${what}`);
    const lines = [`TRAYBEGIN ${f(title, 'title')}\t${f(icon, 'icon')}\t\t${f(tooltip, 'tooltip')}\t${primaryAction ? '1' : ''}`];
    itemLines(items, lines);
    lines.push('TRAYEND');
    this.app._write(lines.join('\n'));
  }

  remove() {
    this.app._write('TRAYREMOVE');
  }

  position(opts) {
    return this.app.get('traypos', opts);
  }
}

class ContextMenuCommands extends Commands {
  set(items) {
    this.app._write(['CTXBEGIN', ...itemLines(items), 'CTXEND'].join('\n'));
  }

  clear() {
    this.app._write('CTXCLEAR');
  }

  // true: the browser's own context menu never shows.
  suppress(on = true) {
    this.app._write(`CTXSUPPRESS ${flag(on)}`);
  }
}

class ClipboardCommands extends Commands {
  read(opts) {
    return this.app.get('clipboard', opts);
  }

  async count(opts) {
    const r = await this.app.get('clipboard:count', opts);
    return r && typeof r === 'object' ? r.changeCount : r;
  }

  // A text, or {text, html, image (base64 PNG), fallback, paths}.
  write(content) {
    const c = typeof content === 'string' ? { text: content } : content || {};
    const fields = [c.text, c.html, c.image, c.fallback, ...(c.paths || [])].map((v) => wireField(v, 'escaped'));
    this.app._write(`CLIPWRITE ${fields.join('\t')}`);
  }

  // CLIPCHANGE events every `ms` (0 stops).
  watch(ms) {
    this.app._write(`CLIPWATCH ${Math.max(0, Math.trunc(ms))}`);
  }
}

// Native dialogs wait for the user: no time-out unless one is given.
class DialogCommands extends Commands {
  _dlg(kind, args, timeout = 0) {
    const fields = [kind, ...args].map((v) => wireField(v, 'field', `${kind} dialog text`));
    return this.app._request(`DLG ${kind}`, (id) => `DLG ${id} ${fields.join('\t')}`, { timeout, settled: true });
  }

  alert(message, { detail = '', ok = '', timeout } = {}) { return this._dlg('alert', [message, detail, ok], timeout); }
  confirm(message, { detail = '', ok = '', cancel = '', timeout } = {}) { return this._dlg('confirm', [message, detail, ok, cancel], timeout); }
  prompt(message, { value = '', ok = '', cancel = '', timeout } = {}) { return this._dlg('prompt', [message, value, ok, cancel], timeout); }
  // types: ['md', 'txt'] (extensions without dots).
  open({ types = [], timeout } = {}) { return this._dlg('open', [types.join(',')], timeout); }
  openMany({ types = [], timeout } = {}) { return this._dlg('openmulti', [types.join(',')], timeout); }
  save({ types = [], name = '', timeout } = {}) { return this._dlg('save', [types.join(','), name], timeout); }
  folder({ timeout } = {}) { return this._dlg('dir', [''], timeout); }
}

function checked(reply, what) {
  if (reply && typeof reply === 'object' && reply.ok === false) {
    throw new VelmorError(`velmor: ${what} failed: ${reply.error || reply.message || 'refused'}`);
  }
  return reply;
}

class SecretCommands extends Commands {
  _op(op, fields, opts) {
    return this.app._request(`SECRET ${op}`, (id) => `SECRET ${id} ${[op, ...fields.map((v) => wireField(v, 'escaped'))].join('\t')}`, opts)
      .then((r) => checked(r, `SECRET ${op}`));
  }

  // The stored text, or null when there is none.
  get(service, key, opts) { return this._op('get', [service, key], opts).then((r) => r.value); }
  set(service, key, secret, opts) { return this._op('set', [service, key, secret], opts).then(() => undefined); }
  delete(service, key, opts) { return this._op('del', [service, key], opts).then(() => undefined); }
}

class CookieCommands extends Commands {
  _op(op, fields, opts) {
    return this.app._request(`COOKIES ${op}`, (id) => `COOKIES ${id} ${[op, ...fields.map((v) => wireField(v, 'escaped'))].join('\t')}`, opts)
      .then((r) => checked(r, `COOKIES ${op}`));
  }

  get(url = '', opts) { return this._op('get', [url], opts).then((r) => r.cookies); }
  set({ name, value = '', domain = '', path: p = '', expires, secure, httpOnly, sameSite } = {}, opts) {
    return this._op('set', [name, value, domain, p, expires ?? '', secure ? '1' : '', httpOnly ? '1' : '', sameSite ?? ''], opts)
      .then(() => undefined);
  }
  // Resolves with the number removed.
  delete(name, { domain = '', path: p = '' } = {}, opts) { return this._op('delete', [name, domain, p], opts).then((r) => r.removed); }
}

class HotkeyCommands extends Commands {
  // HOTKEY events with `name` when the combination is pressed anywhere.
  register(name, combo, opts) {
    return this.app._request('HKREG', (id) => `HKREG ${id} ${wireField(name, 'field', 'hotkey name')}\t${wireField(combo, 'field', 'combination')}`, opts)
      .then((r) => checked(r, `HKREG ${combo}`));
  }

  unregister(name) {
    this.app._write(`HKUNREG ${wireField(name, 'text', 'hotkey name')}`);
  }
}

class ShellCommands extends Commands {
  _op(op, file, opts) {
    return this.app._request(`SHELL ${op}`, (id) => `SHELL ${id} ${op}\t${wireField(file, 'escaped')}`, opts)
      .then((r) => checked(r, `SHELL ${op}`));
  }

  open(target, opts) { return this._op('open', target, opts); }
  reveal(file, opts) { return this._op('reveal', file, opts); }
  trash(file, opts) { return this._op('trash', file, opts); }
}

class PowerCommands extends Commands {
  // Keeps the system (and with display, the screen) awake until release().
  keepAwake({ display = false } = {}, opts) {
    return this.app._request('POWER on', (id) => `POWER ${id} on${display ? '\t1' : ''}`, opts);
  }

  release(opts) {
    return this.app._request('POWER off', (id) => `POWER ${id} off`, opts);
  }
}

class LoginCommands extends Commands {
  _op(op, startPath, opts) {
    return this.app._request(`LOGIN ${op}`, (id) => `LOGIN ${id} ${op}\t${wireField(startPath, 'escaped')}`, opts)
      .then((r) => (r && typeof r === 'object' ? r.status : r));
  }

  // 'enabled', 'disabled' or 'unsupported'.
  get(startPath, opts) { return this._op('get', startPath, opts); }
  enable(startPath, opts) { return this._op('set 1', startPath, opts); }
  disable(startPath, opts) { return this._op('set 0', startPath, opts); }
}

class SpeechCommands extends Commands {
  voices(opts) {
    return this.app._request('VOICES', (id) => `VOICES ${id}`, opts).then((r) => checked(r, 'VOICES').voices);
  }

  // Resolves when the text was spoken to the end (true) or cut off (false).
  // Speech takes as long as it takes: no time-out unless one is given.
  say(text, { voice = '', rate, timeout = 0 } = {}) {
    return this.app._request('SAY', (id) => `SAY ${id} ${wireField(text, 'escaped')}\t${wireField(voice, 'escaped')}\t${rate ?? ''}`, { timeout })
      .then((r) => {
        if (r && r.error) throw new VelmorError(`velmor: SAY failed: ${r.error}`);
        return !!(r && r.ok);
      });
  }

  stop() {
    this.app._write('SAYSTOP');
  }
}

class PermissionCommands extends Commands {
  check(name, opts) {
    return this.app._request('PERMCHK', (id) => `PERMCHK ${id} ${wireField(name, 'text', 'permission')}`, opts).then((r) => r.status);
  }

  request(name, { timeout = 0 } = {}) {
    return this.app._request('PERMREQ', (id) => `PERMREQ ${id} ${wireField(name, 'text', 'permission')}`, { timeout }).then((r) => r.status);
  }
}

class AudioTapCommands extends Commands {
  // scope 'system' or 'app'; 'audio' events every `interval` ms.
  start(scope = 'system', { flag: f = false, interval = 80, timeout } = {}) {
    return this.app._request('AUDIOTAP', (id) => `AUDIOTAP ${id} ${wireField(scope, 'field', 'scope')}\t${f ? '1' : '0'}\t${Math.trunc(interval)}`, { timeout })
      .then((r) => checked(r, 'AUDIOTAP'));
  }

  stop() {
    this.app._write('AUDIOTAP STOP');
  }
}

class FindCommands extends Commands {
  // Finds text in the main window's page.
  text(term, { forward = true, matchCase = false, timeout } = {}) {
    return this.app._request('FIND', (id) => `FIND ${id} ${wireField(term, 'field', 'search text')}\t${forward ? '1' : '0'}\t${matchCase ? '1' : '0'}`,
      { timeout, settled: true });
  }

  stop(opts = {}) {
    return this.app._request('STOPFIND', (id) => `STOPFIND ${id}`, { ...opts, settled: true });
  }
}

class TaskbarCommands extends Commands {
  // Badge text on the application's entry; '' removes it.
  badge(text = '') { this.app._write(text ? `BADGE ${wireField(text, 'escaped')}` : 'BADGE'); }
  // 0..1, or a negative value / undefined to remove it.
  progress(value) { this.app._write(value === undefined || value === null ? 'PROGRESS' : `PROGRESS ${Number(value)}`); }
  attention(count = 1) { this.app._write(`ATTENTION ${Math.trunc(count)}`); }
  // An image file for the windows' icon; '' restores the default.
  icon(file = '') { this.app._write(file ? `APPICON ${wireField(file, 'escaped')}` : 'APPICON'); }
}
