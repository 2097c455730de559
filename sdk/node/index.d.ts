// Type declarations of the velmor Node SDK.
import { EventEmitter } from 'node:events';

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export class VelmorError extends Error {}

/** Thrown by a call handler: the page's promise is rejected with `value` itself. */
export class CallError extends Error {
  constructor(value: unknown);
  readonly value: unknown;
}

/** A query that got no reply in time; `command` names it (e.g. "GET screens"). */
export class VelmorTimeout extends VelmorError {
  readonly command: string;
  readonly timeout: number;
}

/** How a field travels: see the SDK's README. Throws VelmorError when the value cannot. */
export function wireField(value: unknown, kind?: 'escaped' | 'text' | 'field' | 'word', what?: string): string;
/** The origin the launcher reports for a page address ("file://", "https://example.com"). */
export function originOf(url: string): string;

export interface AppOptions {
  title?: string;
  /** [width, height], {width, height} or "WxH", in points. */
  size?: [number, number] | { width: number; height: number } | string;
  version?: string;
  /** The launcher; default $VELMOR_LAUNCHER, else velmor-launcher on PATH. */
  launcher?: string;
  /** Variables set for the launcher (VELMOR_DEBUG, VELMOR_ICON, ...). */
  env?: Record<string, string>;
  /** Origins whose page calls reach handlers; default the page's own origin. */
  allowedOrigins?: string[];
}

/** Every query method takes these; timeout in ms, 0 for none (default 10 000). */
export interface QueryOptions {
  timeout?: number;
}

export interface CallInfo {
  /** The call id ("<hex>" from the main window, "<window>:<n>" from others). */
  id: string;
  /** The calling window: "main" or a secondary window id. */
  window: string;
  /** The calling page's origin, as the launcher saw it. */
  origin: string;
  method: string;
}

export type CallHandler = (params: any, info: CallInfo) => unknown | Promise<unknown>;

/** null or undefined: the launcher's default (allow). */
export type NavigationDecision = boolean | 'allow' | 'deny' | 'external' | null | undefined;
export type NavigationHandler = (
  url: string,
  info: { window: string; kind: string },
) => NavigationDecision | Promise<NavigationDecision>;

export interface PopupQuestion {
  /** The popup window id, or null when none was opened. */
  popup: string | null;
  source: string;
  url: string;
  default: string;
}
/** null or undefined: the launcher's default. */
export type PopupHandler = (q: PopupQuestion) => string | null | undefined | Promise<string | null | undefined>;

export interface WindowState {
  window: string;
  fullscreen: boolean;
  maximized: boolean;
  minimized: boolean;
  focused: boolean;
  screenId: number;
}

export interface NavigationEvent {
  window: string;
  kind: 'start' | 'commit' | 'finish' | 'fail' | 'crash';
  url: string;
  error?: string;
}

export interface DownloadEvent {
  id: number;
  url: string;
  filename: string;
  path: string | null;
  state: 'started' | 'progress' | 'done' | 'cancelled' | 'failed' | 'denied';
  bytes?: number;
  total?: number;
  error?: string;
}

export interface AudioEvent {
  pcm: Buffer;
  sampleRate: number;
  channels: number;
  frames: number;
  time: number;
}

/** Event name → callback arguments. */
export interface AppEvents {
  window_geometry: [window: string];
  window_state: [state: WindowState];
  window_closed: [window: string];
  navigation: [event: NavigationEvent];
  /** Only without onNavigate: the launcher's default applies. */
  navigation_question: [q: { token: string; window: string; url: string; kind: string }];
  popup: [event: { window: string | null; url: string; action: string }];
  /** Only without onPopup. */
  popup_question: [q: PopupQuestion & { token: string }];
  download: [event: DownloadEvent];
  drop: [paths: string[]];
  menu: [item: string];
  context_menu: [item: string];
  tray_click: [];
  tray_menu: [item: string];
  hotkey: [name: string];
  notification_click: [id: string];
  notification_action: [event: { id: string; action: string; reply: string }];
  clipboard_change: [event: { count: number; self: boolean }];
  screens_changed: [];
  theme: [theme: 'dark' | 'light'];
  sleep: [];
  wake: [];
  audio: [event: AudioEvent];
  /** The launcher ended; its exit code. */
  closed: [code: number];
}

/** A menu, tray or context-menu item; '-' is a separator. */
export type MenuItem =
  | '-'
  | { separator: true }
  | { role: string }
  | { id: string; label?: string; items: MenuItem[] }
  | { id: string; label?: string; key?: string; checked?: boolean; disabled?: boolean; enabled?: boolean };

export interface Menu {
  title?: string;
  role?: string;
  items: MenuItem[];
}

export interface WindowOpenOptions {
  title?: string;
  size?: [number, number] | { width: number; height: number } | string;
  frame?: boolean;
  transparent?: boolean;
  squareCorners?: boolean;
  x?: number;
  y?: number;
  menuBar?: boolean;
  owner?: string;
}

export interface ChromeOptions {
  frame?: boolean;
  controls?: string;
  transparent?: boolean;
  backdrop?: string;
  squareCorners?: boolean;
  menuBar?: boolean;
}

export interface NotifyOptions {
  id?: string;
  title?: string;
  body?: string;
  subtitle?: string;
  sound?: boolean;
  actions?: { id: string; title?: string; reply?: boolean; placeholder?: string }[];
}

export interface ClipboardContent {
  text?: string;
  html?: string;
  /** A PNG, base64. */
  image?: string;
  fallback?: string;
  paths?: string[];
}

export interface Cookie {
  name: string;
  value: string;
  domain: string;
  path: string;
  expires: number | null;
  secure: boolean;
  httpOnly: boolean;
  sameSite: 'lax' | 'strict' | 'none';
}

export interface Screen {
  id: number;
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
  primary: boolean;
  [key: string]: Json;
}

export class WindowCommands {
  open(id: string, url?: string, options?: WindowOpenOptions): void;
  close(id: string): void;
  /** 'center', 'minimize', 'restore', 'zoom', 'show', 'hide', 'pos X Y', 'ontop 1', ... */
  op(operation: string, window?: string): void;
  title(text: string, window?: string): void;
  size(width: number, height: number, window?: string): void;
  chrome(options: ChromeOptions, window?: string): void;
  drag(window?: string): void;
  resize(edge: 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'sw' | 'se', window?: string): void;
  list(opts?: QueryOptions): Promise<string[]>;
  state(window?: string, opts?: QueryOptions): Promise<{ [key: string]: Json } | null>;
}

export class MenuCommands {
  set(menus: Menu[], options?: { window?: string }): void;
  reset(window: string): void;
  update(id: string, patch: { label?: string; checked?: boolean; enabled?: boolean }, options?: { window?: string }): void;
  item(id: string, window?: string, opts?: QueryOptions): Promise<{ exists: boolean; label?: string; checked?: boolean; enabled?: boolean }>;
}

export class TrayCommands {
  set(tray: { title?: string; icon?: string; tooltip?: string; primaryAction?: boolean; items?: MenuItem[] }): void;
  remove(): void;
  position(opts?: QueryOptions): Promise<{ x: number; y: number; width: number; height: number } | null>;
}

export class ContextMenuCommands {
  set(items: MenuItem[]): void;
  clear(): void;
  suppress(on?: boolean): void;
}

export class ClipboardCommands {
  read(opts?: QueryOptions): Promise<{ kind: string; text: string | null; html: string | null; paths: string[]; [key: string]: Json }>;
  count(opts?: QueryOptions): Promise<number>;
  write(content: string | ClipboardContent): void;
  watch(ms: number): void;
}

export class DialogCommands {
  alert(message: string, options?: { detail?: string; ok?: string } & QueryOptions): Promise<true>;
  confirm(message: string, options?: { detail?: string; ok?: string; cancel?: string } & QueryOptions): Promise<boolean>;
  prompt(message: string, options?: { value?: string; ok?: string; cancel?: string } & QueryOptions): Promise<string | null>;
  open(options?: { types?: string[] } & QueryOptions): Promise<string | null>;
  openMany(options?: { types?: string[] } & QueryOptions): Promise<string[] | null>;
  save(options?: { types?: string[]; name?: string } & QueryOptions): Promise<string | null>;
  folder(options?: QueryOptions): Promise<string | null>;
}

export class SecretCommands {
  get(service: string, key: string, opts?: QueryOptions): Promise<string | null>;
  set(service: string, key: string, secret: string, opts?: QueryOptions): Promise<void>;
  delete(service: string, key: string, opts?: QueryOptions): Promise<void>;
}

export class CookieCommands {
  get(url?: string, opts?: QueryOptions): Promise<Cookie[]>;
  set(cookie: Partial<Cookie> & { name: string }, opts?: QueryOptions): Promise<void>;
  delete(name: string, where?: { domain?: string; path?: string }, opts?: QueryOptions): Promise<number>;
}

export class HotkeyCommands {
  register(name: string, combo: string, opts?: QueryOptions): Promise<Json>;
  unregister(name: string): void;
}

export class ShellCommands {
  open(target: string, opts?: QueryOptions): Promise<Json>;
  reveal(file: string, opts?: QueryOptions): Promise<Json>;
  trash(file: string, opts?: QueryOptions): Promise<Json>;
}

export class PowerCommands {
  keepAwake(options?: { display?: boolean }, opts?: QueryOptions): Promise<{ ok: boolean }>;
  release(opts?: QueryOptions): Promise<{ ok: boolean }>;
}

export class LoginCommands {
  get(startPath: string, opts?: QueryOptions): Promise<'enabled' | 'disabled' | 'unsupported'>;
  enable(startPath: string, opts?: QueryOptions): Promise<'enabled' | 'disabled' | 'unsupported'>;
  disable(startPath: string, opts?: QueryOptions): Promise<'enabled' | 'disabled' | 'unsupported'>;
}

export class SpeechCommands {
  voices(opts?: QueryOptions): Promise<{ id: string; name: string; lang: string; quality: string }[]>;
  say(text: string, options?: { voice?: string; rate?: number } & QueryOptions): Promise<boolean>;
  stop(): void;
}

export class PermissionCommands {
  check(name: string, opts?: QueryOptions): Promise<string>;
  request(name: string, opts?: QueryOptions): Promise<string>;
}

export class AudioTapCommands {
  start(scope?: 'system' | 'app', options?: { flag?: boolean; interval?: number } & QueryOptions): Promise<{ ok: true; sampleRate: number; channels: number }>;
  stop(): void;
}

export class FindCommands {
  text(term: string, options?: { forward?: boolean; matchCase?: boolean } & QueryOptions): Promise<Json>;
  stop(opts?: QueryOptions): Promise<Json>;
}

export class TaskbarCommands {
  badge(text?: string): void;
  progress(value?: number | null): void;
  attention(count?: number): void;
  icon(file?: string): void;
}

export class App extends EventEmitter {
  constructor(page: string, options?: AppOptions);
  readonly page: string;
  readonly allowedOrigins: string[];
  /** The launcher's process id once started. */
  readonly pid: number | undefined;
  /** null while the launcher runs. */
  readonly exitCode: number | null;

  readonly window: WindowCommands;
  readonly menu: MenuCommands;
  readonly tray: TrayCommands;
  readonly contextMenu: ContextMenuCommands;
  readonly clipboard: ClipboardCommands;
  readonly dialog: DialogCommands;
  readonly secret: SecretCommands;
  readonly cookies: CookieCommands;
  readonly hotkey: HotkeyCommands;
  readonly shell: ShellCommands;
  readonly power: PowerCommands;
  readonly login: LoginCommands;
  readonly speech: SpeechCommands;
  readonly permission: PermissionCommands;
  readonly audioTap: AudioTapCommands;
  readonly find: FindCommands;
  readonly taskbar: TaskbarCommands;

  start(): Promise<this>;
  waitClosed(): Promise<number | null>;
  quit(): void;
  close(graceMs?: number): Promise<number | null>;

  on<E extends keyof AppEvents>(event: E, listener: (...args: AppEvents[E]) => unknown): this;
  once<E extends keyof AppEvents>(event: E, listener: (...args: AppEvents[E]) => unknown): this;
  off<E extends keyof AppEvents>(event: E, listener: (...args: AppEvents[E]) => unknown): this;

  handle(method: string, fn: CallHandler): this;
  unhandle(method: string): this;
  onNavigate(fn: NavigationHandler | null): this;
  onPopup(fn: PopupHandler | null): this;
  onEvent(fn: ((line: string) => void) | null): this;
  /** Answers a navigation_question by hand. */
  navigateReply(token: string, decision: 'allow' | 'deny' | 'external'): void;
  /** Answers a popup_question by hand. */
  popupReply(token: string, decision: string): void;

  sendRaw(line: string): void;
  eval(js: string, window?: string): void;
  emitToPage(event: string, data?: unknown, window?: string): void;
  get(query: 'screens', opts?: QueryOptions): Promise<Screen[]>;
  get(query: 'windows', opts?: QueryOptions): Promise<string[]>;
  get(query: string, opts?: QueryOptions): Promise<any>;
  notify(options: NotifyOptions): void;
  keystroke(combo: string, opts?: QueryOptions): Promise<{ ok: boolean; trusted: boolean }>;
  sound(name?: string, opts?: QueryOptions): Promise<{ ok: boolean }>;
  auth(reason?: string, opts?: QueryOptions): Promise<{ ok: boolean }>;
  pdf(file: string, options?: { window?: string } & QueryOptions): Promise<{ ok: boolean; path?: string; error?: string }>;
  capture(screen?: number, opts?: QueryOptions): Promise<{ ok: boolean; path?: string; width?: number; height?: number; error?: string }>;
  thumbnail(file: string, size?: number, opts?: QueryOptions): Promise<{ ok: boolean; path?: string; width?: number; height?: number; error?: string }>;
  dragOut(paths: string[], options?: { window?: string }): void;
  print(window?: string): void;
  reload(): void;
  pipeLock(file: string): void;
  osa(script: string, opts?: QueryOptions): Promise<Json>;
  ocr(arg?: string, opts?: QueryOptions): Promise<Json>;
  record(arg?: string, opts?: QueryOptions): Promise<Json>;
  windowControls(arg?: string, opts?: QueryOptions): Promise<Json>;
  pickColor(arg?: string, opts?: QueryOptions): Promise<Json>;
  spotlight(arg?: string, opts?: QueryOptions): Promise<Json>;
  ai(operation: string, text?: string, opts?: QueryOptions): Promise<Json>;
}
