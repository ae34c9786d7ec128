// The Quorvin page SDK: native commands, events and channels for the hosted
// service's pages, as ordinary JavaScript. It only wraps the bridge object the
// application injects (docs/bridge.md describes what travels underneath); in
// a plain browser `isQuorvin()` is false and every call rejects with
// NotInQuorvinError, so pages can keep one code path for both.

const CHANNEL_PREFIX = '__CHANNEL__:';
const TO_IPC = '__quorvin_to_ipc__';

function bridge() {
  const candidate = globalThis.__quorvin_bridge__;
  return candidate && typeof candidate.invoke === 'function' ? candidate : null;
}

/** The page runs inside Quorvin and can call commands. */
export function isQuorvin() {
  return globalThis.__quorvin_shell__ === true && bridge() !== null;
}

export class NotInQuorvinError extends Error {
  constructor(command) {
    super(`\`${command}\` needs the Quorvin application; this page runs in a plain browser`);
    this.name = 'NotInQuorvinError';
  }
}

/** Calls a native command; resolves with its result, rejects with its failure text. */
export function invoke(command, args = {}, options) {
  const shell = bridge();
  if (!shell) return Promise.reject(new NotInQuorvinError(command));
  return shell.invoke(command, args, options);
}

/** Registers `callback` with the bridge and returns its number. */
export function transformCallback(callback, once = false) {
  const shell = bridge();
  if (!shell) throw new NotInQuorvinError('transformCallback');
  return shell.transformCallback(callback, once);
}

// ---------------------------------------------------------------------------
// Channels and resources

/**
 * A stream of messages from a command. Pass the channel itself as the
 * command's argument; messages reach `onmessage` in the order they were sent,
 * whatever order they arrive in, and `ended` resolves after the last one.
 */
export class Channel {
  #id;
  #next = 0;
  #waiting = new Map();
  #endIndex = null;
  #finish;

  constructor(onmessage) {
    this.onmessage = onmessage || (() => {});
    this.ended = new Promise((resolve) => {
      this.#finish = resolve;
    });
    this.#id = transformCallback((record) => this.#receive(record));
  }

  get id() {
    return this.#id;
  }

  #receive(record) {
    if (record && record.end) {
      this.#endIndex = record.index;
    } else {
      this.#waiting.set(record.index, record.message);
    }
    while (this.#waiting.has(this.#next)) {
      const message = this.#waiting.get(this.#next);
      this.#waiting.delete(this.#next);
      this.#next += 1;
      this.onmessage(message);
    }
    if (this.#endIndex !== null && this.#next >= this.#endIndex) {
      bridge().unregisterCallback(this.#id);
      this.#finish();
    }
  }

  [TO_IPC]() {
    return CHANNEL_PREFIX + this.#id;
  }

  toJSON() {
    return this[TO_IPC]();
  }
}

/** A native object the page holds by number; `close()` releases it. */
export class Resource {
  #rid;

  constructor(rid) {
    this.#rid = rid;
  }

  get rid() {
    return this.#rid;
  }

  close() {
    return invoke('plugin:resources|close', { rid: this.#rid });
  }
}

// ---------------------------------------------------------------------------
// Events

/** Events the application emits. */
export const ShellEvent = Object.freeze({
  WINDOW_RESIZED: 'quorvin-shell://resize',
  WINDOW_MOVED: 'quorvin-shell://move',
  WINDOW_FOCUS: 'quorvin-shell://focus',
  WINDOW_BLUR: 'quorvin-shell://blur',
  WINDOW_CLOSE_REQUESTED: 'quorvin-shell://close-requested',
  WINDOW_DESTROYED: 'quorvin-shell://destroyed',
  WINDOW_SCALE_FACTOR_CHANGED: 'quorvin-shell://scale-change',
  WINDOW_THEME_CHANGED: 'quorvin-shell://theme-changed',
  DRAG_ENTER: 'quorvin-shell://drag-enter',
  DRAG_OVER: 'quorvin-shell://drag-over',
  DRAG_DROP: 'quorvin-shell://drag-drop',
  DRAG_LEAVE: 'quorvin-shell://drag-leave',
  MENU_EVENT: 'quorvin-shell://menu-event',
  LAUNCH_URLS: 'deep-link://new-url',
});

// A target may be given as a label (meaning any window or web view of that
// label) or as the bridge's `{ kind, label }` object.
function eventTarget(target) {
  if (target === undefined || target === null) return { kind: 'Any' };
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  return target;
}

/**
 * Calls `handler({ event, id, payload })` for each matching event. Resolves
 * with a function that stops listening.
 */
export async function listen(event, handler, options = {}) {
  const handlerId = transformCallback(handler);
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, target: eventTarget(options.target), handler: handlerId });
  } catch (failure) {
    bridge().unregisterCallback(handlerId);
    throw failure;
  }
  return async () => {
    await invoke('plugin:event|unlisten', { event, eventId });
    bridge().unregisterCallback(handlerId);
  };
}

/** Like `listen`, for the first matching event only. */
export async function once(event, handler, options = {}) {
  let stop = null;
  let fired = false;
  stop = await listen(
    event,
    (received) => {
      if (fired) return;
      fired = true;
      if (stop) stop();
      handler(received);
    },
    options
  );
  if (fired) stop();
  return stop;
}

/** Sends an event to every listener. */
export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload });
}

/** Sends an event to the listeners of `target` (a label or a `{ kind, label }`). */
export function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', { target: eventTarget(target), event, payload });
}

// ---------------------------------------------------------------------------
// Windows and web views

/** The calling page's window. Every call acts on it. */
export class Window {
  constructor(label = 'main') {
    this.label = label;
  }

  #call(command, args = {}) {
    return invoke('plugin:window|' + command, args);
  }

  #on(event, handler) {
    return listen(event, handler, { target: { kind: 'Window', label: this.label } });
  }

  scaleFactor() { return this.#call('scale_factor'); }
  innerPosition() { return this.#call('inner_position'); }
  outerPosition() { return this.#call('outer_position'); }
  innerSize() { return this.#call('inner_size'); }
  outerSize() { return this.#call('outer_size'); }
  isFullscreen() { return this.#call('is_fullscreen'); }
  isMinimized() { return this.#call('is_minimized'); }
  isMaximized() { return this.#call('is_maximized'); }
  isFocused() { return this.#call('is_focused'); }
  isDecorated() { return this.#call('is_decorated'); }
  isResizable() { return this.#call('is_resizable'); }
  isMaximizable() { return this.#call('is_maximizable'); }
  isMinimizable() { return this.#call('is_minimizable'); }
  isClosable() { return this.#call('is_closable'); }
  isVisible() { return this.#call('is_visible'); }
  isEnabled() { return this.#call('is_enabled'); }
  isAlwaysOnTop() { return this.#call('is_always_on_top'); }
  title() { return this.#call('title'); }
  theme() { return this.#call('theme'); }
  currentMonitor() { return this.#call('current_monitor'); }
  primaryMonitor() { return this.#call('primary_monitor'); }
  availableMonitors() { return this.#call('available_monitors'); }
  monitorFromPoint(x, y) { return this.#call('monitor_from_point', { x, y }); }
  cursorPosition() { return this.#call('cursor_position'); }
  activityName() { return this.#call('activity_name'); }
  sceneIdentifier() { return this.#call('scene_identifier'); }

  /** `"critical"`, `"informational"`, or null to stop asking. */
  requestUserAttention(type = 'informational') { return this.#call('request_user_attention', { value: type }); }
  toggleMaximize() { return this.#call('internal_toggle_maximize'); }
  startDragging() { return this.#call('start_dragging'); }

  // Commands a build with a wider grant table allows.
  setTitle(title) { return this.#call('set_title', { value: title }); }
  setSize(width, height) { return this.#call('set_size', { value: { width, height } }); }
  setPosition(x, y) { return this.#call('set_position', { value: { x, y } }); }
  center() { return this.#call('center'); }
  maximize() { return this.#call('maximize'); }
  unmaximize() { return this.#call('unmaximize'); }
  minimize() { return this.#call('minimize'); }
  unminimize() { return this.#call('unminimize'); }
  show() { return this.#call('show'); }
  hide() { return this.#call('hide'); }
  close() { return this.#call('close'); }
  setFocus() { return this.#call('set_focus'); }
  setFullscreen(value) { return this.#call('set_fullscreen', { value }); }

  onResized(handler) { return this.#on(ShellEvent.WINDOW_RESIZED, handler); }
  onMoved(handler) { return this.#on(ShellEvent.WINDOW_MOVED, handler); }
  onCloseRequested(handler) { return this.#on(ShellEvent.WINDOW_CLOSE_REQUESTED, handler); }
  onScaleChanged(handler) { return this.#on(ShellEvent.WINDOW_SCALE_FACTOR_CHANGED, handler); }
  onThemeChanged(handler) { return this.#on(ShellEvent.WINDOW_THEME_CHANGED, handler); }

  /** `handler(true)` when the window gains focus, `handler(false)` when it loses it. */
  async onFocusChanged(handler) {
    const stops = await Promise.all([
      this.#on(ShellEvent.WINDOW_FOCUS, () => handler(true)),
      this.#on(ShellEvent.WINDOW_BLUR, () => handler(false)),
    ]);
    return async () => {
      for (const stop of stops) await stop();
    };
  }

  /** Files dragged over the window: `handler({ type: "enter" | "over" | "drop" | "leave", paths?, position? })`. */
  async onDragDropEvent(handler) {
    const kinds = { enter: ShellEvent.DRAG_ENTER, over: ShellEvent.DRAG_OVER, drop: ShellEvent.DRAG_DROP, leave: ShellEvent.DRAG_LEAVE };
    const stops = await Promise.all(
      Object.entries(kinds).map(([type, event]) => this.#on(event, (received) => handler({ type, ...(received.payload || {}) })))
    );
    return async () => {
      for (const stop of stops) await stop();
    };
  }
}

/** The window of the calling page. */
export function getCurrentWindow() {
  return new Window('main');
}

/** Every window, by label. */
export async function getAllWindows() {
  const labels = await invoke('plugin:window|get_all_windows');
  return labels.map((label) => new Window(label));
}

/** The calling page's web view. */
export class Webview {
  constructor(label = 'main') {
    this.label = label;
  }

  position() { return invoke('plugin:webview|webview_position'); }
  size() { return invoke('plugin:webview|webview_size'); }
  toggleDevtools() { return invoke('plugin:webview|internal_toggle_devtools'); }
}

export function getCurrentWebview() {
  return new Webview('main');
}

/** Every web view: `[{ label, windowLabel }]`. */
export function getAllWebviews() {
  return invoke('plugin:webview|get_all_webviews');
}

// ---------------------------------------------------------------------------
// The application

export function getVersion() { return invoke('plugin:app|version'); }
export function getName() { return invoke('plugin:app|name'); }
export function getIdentifier() { return invoke('plugin:app|identifier'); }
export function getShellVersion() { return invoke('plugin:app|shell_version'); }
export function getBundleType() { return invoke('plugin:app|bundle_type'); }

/** Shows or clears the unread mark on the application's icon. */
export function setUnreadBadge(hasUnread) {
  return invoke('set_unread_badge', { hasUnread: Boolean(hasUnread) });
}

// ---------------------------------------------------------------------------
// Paths

export const BaseDirectory = Object.freeze({
  AppData: 'appData',
  AppLocalData: 'appLocalData',
  AppConfig: 'appConfig',
  AppCache: 'appCache',
  AppLog: 'appLog',
  Data: 'data',
  LocalData: 'localData',
  Config: 'config',
  Cache: 'cache',
  Home: 'home',
  Temp: 'temp',
  Runtime: 'runtime',
  Desktop: 'desktop',
  Document: 'document',
  Download: 'download',
  Audio: 'audio',
  Picture: 'picture',
  Video: 'video',
  Public: 'public',
  Template: 'template',
  Font: 'font',
  Executable: 'executable',
});

/** The absolute path of a base directory, with an optional relative path under it. */
export function resolveDirectory(directory, path) {
  return invoke('plugin:path|resolve_directory', path === undefined ? { directory } : { directory, path });
}
export function appDataDir() { return resolveDirectory(BaseDirectory.AppData); }
export function appConfigDir() { return resolveDirectory(BaseDirectory.AppConfig); }
export function appCacheDir() { return resolveDirectory(BaseDirectory.AppCache); }
export function appLogDir() { return resolveDirectory(BaseDirectory.AppLog); }
export function downloadDir() { return resolveDirectory(BaseDirectory.Download); }
export function homeDir() { return resolveDirectory(BaseDirectory.Home); }
export function tempDir() { return resolveDirectory(BaseDirectory.Temp); }

export function join(...paths) { return invoke('plugin:path|join', { paths }); }
export function resolve(...paths) { return invoke('plugin:path|resolve', { paths }); }
export function normalize(path) { return invoke('plugin:path|normalize', { path }); }
export function dirname(path) { return invoke('plugin:path|dirname', { path }); }
export function extname(path) { return invoke('plugin:path|extname', { path }); }
export function basename(path, ext) {
  return invoke('plugin:path|basename', ext === undefined ? { path } : { path, ext });
}
export function isAbsolute(path) { return invoke('plugin:path|is_absolute', { path }); }

// ---------------------------------------------------------------------------
// Notifications, opening links, launch URLs

export function isPermissionGranted() { return invoke('plugin:notification|is_permission_granted'); }
export function requestPermission() { return invoke('plugin:notification|request_permission'); }

/** `sendNotification("text")` or `sendNotification({ title, body, sound, icon })`. */
export function sendNotification(options) {
  const decoded = typeof options === 'string' ? { title: options } : options;
  return invoke('plugin:notification|notify', { options: decoded });
}

/** Opens a web or mail link in the default browser or mail program. */
export function openUrl(url, openWith) {
  return invoke('plugin:opener|open_url', openWith === undefined ? { url: String(url) } : { url: String(url), with: openWith });
}
export function openPath(path, openWith) {
  return invoke('plugin:opener|open_path', openWith === undefined ? { path } : { path, with: openWith });
}
export function revealItemInDir(paths) {
  return invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] });
}

/** `handler(urls)` for each batch of launch URLs the desktop hands to the application. */
export function onOpenUrl(handler) {
  return listen(ShellEvent.LAUNCH_URLS, (event) => handler(event.payload));
}
export function getCurrentLaunchUrls() { return invoke('plugin:deep-link|get_current'); }

// ---------------------------------------------------------------------------
// Images

/** RGBA pixels held by the application (for menu and tray icons). */
export class Image extends Resource {
  /** From raw RGBA bytes, width × height × 4 of them. */
  static async new(rgba, width, height) {
    return new Image(await invoke('plugin:image|new', { rgba: Array.from(rgba), width, height }));
  }

  /** From the bytes of a PNG or JPEG file. */
  static async fromBytes(bytes) {
    return new Image(await invoke('plugin:image|from_bytes', { bytes: Array.from(new Uint8Array(bytes)) }));
  }

  /** From a PNG or JPEG file on this computer. */
  static async fromPath(path) {
    return new Image(await invoke('plugin:image|from_path', { path }));
  }

  /** The pixels, as a Uint8Array. */
  async rgba() {
    return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
  }

  /** `{ width, height }`. */
  size() {
    return invoke('plugin:image|size', { rid: this.rid });
  }
}

// The rid of an image argument given as an Image or as a number.
function imageRid(image) {
  if (image === undefined || image === null) return image;
  return typeof image === 'number' ? image : image.rid;
}

// ---------------------------------------------------------------------------
// Menus

// Options as the bridge reads them: nested items become item entries, images rids.
function menuOptions(options = {}) {
  const decoded = { ...options };
  if ('icon' in decoded) decoded.icon = imageRid(decoded.icon);
  if (Array.isArray(decoded.items)) decoded.items = decoded.items.map(menuItemEntry);
  return decoded;
}

function menuItemEntry(item) {
  return item instanceof MenuItemBase ? { rid: item.rid, kind: item.kind } : menuOptions(item);
}

// An item descriptor `{ rid, id, kind }` as an object of the matching class.
function fromDescriptor(descriptor) {
  if (!descriptor) return null;
  const classes = { Menu, Submenu, MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem };
  return new (classes[descriptor.kind] || MenuItem)(descriptor.rid, descriptor.id);
}

/** What every menu node has: an id, a text, an enabled state. */
class MenuItemBase extends Resource {
  constructor(rid, id, kind) {
    super(rid);
    this.id = id;
    this.kind = kind;
  }

  static async _create(Class, kind, options) {
    const [rid, id] = await invoke('plugin:menu|new', { kind, options: menuOptions(options) });
    return new Class(rid, id);
  }

  _call(command, args = {}) {
    return invoke('plugin:menu|' + command, { rid: this.rid, kind: this.kind, ...args });
  }

  text() { return this._call('text'); }
  setText(text) { return this._call('set_text', { text }); }
  isEnabled() { return this._call('is_enabled'); }
  setEnabled(enabled) { return this._call('set_enabled', { enabled }); }
}

/** What menus and submenus have: items. */
class MenuContainer extends MenuItemBase {
  append(items) { return this._call('append', { items: [].concat(items).map(menuItemEntry) }); }
  prepend(items) { return this._call('prepend', { items: [].concat(items).map(menuItemEntry) }); }
  insert(items, position) { return this._call('insert', { items: [].concat(items).map(menuItemEntry), position }); }
  remove(item) { return this._call('remove', { item: { rid: item.rid, kind: item.kind } }); }
  async removeAt(position) { return fromDescriptor(await this._call('remove_at', { position })); }
  async items() { return (await this._call('items')).map(fromDescriptor); }
  async get(id) { return fromDescriptor(await this._call('get', { id })); }
  /** Opens the menu over the calling window at `at` ({ x, y }, physical pixels) or at the pointer. */
  popup(at) { return this._call('popup', at ? { at } : {}); }
}

export class Menu extends MenuContainer {
  constructor(rid, id) { super(rid, id, 'Menu'); }
  /** `Menu.new({ id?, items? })` */
  static new(options) { return MenuItemBase._create(Menu, 'Menu', options); }
  /** The shell's standard menu, as page resources to change and install. */
  static async default() {
    const [rid, id] = await invoke('plugin:menu|create_default');
    return new Menu(rid, id);
  }
  setAsAppMenu() { return this._call('set_as_app_menu'); }
  setAsWindowMenu() { return this._call('set_as_window_menu'); }
}

export class Submenu extends MenuContainer {
  constructor(rid, id) { super(rid, id, 'Submenu'); }
  /** `Submenu.new({ id?, text, enabled?, items? })` */
  static new(options) { return MenuItemBase._create(Submenu, 'Submenu', options); }
  setAsWindowsMenuForNSApp() { return this._call('set_as_windows_menu_for_nsapp'); }
  setAsHelpMenuForNSApp() { return this._call('set_as_help_menu_for_nsapp'); }
}

export class MenuItem extends MenuItemBase {
  constructor(rid, id, kind = 'MenuItem') { super(rid, id, kind); }
  /** `MenuItem.new({ id?, text, enabled?, accelerator? })` */
  static new(options) { return MenuItemBase._create(MenuItem, 'MenuItem', options); }
  setAccelerator(accelerator) { return this._call('set_accelerator', { accelerator }); }
}

export class CheckMenuItem extends MenuItem {
  constructor(rid, id) { super(rid, id, 'Check'); }
  /** `CheckMenuItem.new({ id?, text, enabled?, accelerator?, checked? })` */
  static new(options) { return MenuItemBase._create(CheckMenuItem, 'Check', options); }
  isChecked() { return this._call('is_checked'); }
  setChecked(checked) { return this._call('set_checked', { checked }); }
}

export class IconMenuItem extends MenuItem {
  constructor(rid, id) { super(rid, id, 'Icon'); }
  /** `IconMenuItem.new({ id?, text, enabled?, accelerator?, icon: Image | rid })` */
  static new(options) { return MenuItemBase._create(IconMenuItem, 'Icon', options); }
  setIcon(icon) { return this._call('set_icon', { icon: imageRid(icon) ?? null }); }
}

export class PredefinedMenuItem extends MenuItem {
  constructor(rid, id) { super(rid, id, 'Predefined'); }
  /** `PredefinedMenuItem.new({ item: "Copy" | "Paste" | "Separator" | …, text? })` */
  static new(options) { return MenuItemBase._create(PredefinedMenuItem, 'Predefined', options); }
}

/** `handler(itemId)` whenever the user chooses one of the page's menu items. */
export function onMenuEvent(handler) {
  return listen(ShellEvent.MENU_EVENT, (event) => handler(event.payload));
}

// ---------------------------------------------------------------------------
// Tray icons

export class TrayIcon extends Resource {
  constructor(rid, id) {
    super(rid);
    this.id = id;
  }

  /**
   * `TrayIcon.new({ id?, icon?: Image, menu?: Menu, tooltip?, title?, action? })`;
   * `action` receives the pointer events the desktop reports (none on Linux).
   */
  static async new(options = {}) {
    const { action, ...rest } = options;
    const decoded = { ...rest };
    if ('icon' in decoded) decoded.icon = imageRid(decoded.icon);
    if (decoded.menu && typeof decoded.menu !== 'number') decoded.menu = decoded.menu.rid;
    const handler = new Channel(action);
    const [rid, id] = await invoke('plugin:tray|new', { options: decoded, handler });
    return new TrayIcon(rid, id);
  }

  static async getById(id) {
    const rid = await invoke('plugin:tray|get_by_id', { id });
    return rid === null ? null : new TrayIcon(rid, id);
  }

  static removeById(id) {
    return invoke('plugin:tray|remove_by_id', { id });
  }

  #set(command, value) {
    return invoke('plugin:tray|' + command, { rid: this.rid, value });
  }

  setIcon(icon) { return this.#set('set_icon', imageRid(icon) ?? null); }
  setMenu(menu) { return this.#set('set_menu', menu ? (typeof menu === 'number' ? menu : menu.rid) : null); }
  setTooltip(tooltip) { return this.#set('set_tooltip', tooltip ?? null); }
  setTitle(title) { return this.#set('set_title', title ?? null); }
  setVisible(visible) { return this.#set('set_visible', Boolean(visible)); }
  setTempDirPath(path) { return this.#set('set_temp_dir_path', path ?? null); }
  setIconAsTemplate(asTemplate) { return this.#set('set_icon_as_template', Boolean(asTemplate)); }
  setShowMenuOnLeftClick(show) { return this.#set('set_show_menu_on_left_click', Boolean(show)); }
  setIconWithAsTemplate(icon, asTemplate) {
    return invoke('plugin:tray|set_icon_with_as_template', { rid: this.rid, icon: imageRid(icon) ?? null, asTemplate: Boolean(asTemplate) });
  }
}
