// Types of the Quorvin page SDK (quorvin.js). docs/bridge.md describes every
// command, its arguments, results and failure texts.

export declare function isQuorvin(): boolean;

export declare class NotInQuorvinError extends Error {
  constructor(command: string);
}

export interface InvokeOptions {
  headers?: Record<string, string> | Headers;
}

/** Calls a native command. Rejects with the command's failure text. */
export declare function invoke<T = unknown>(command: string, args?: Record<string, unknown> | Uint8Array | ArrayBuffer | number[], options?: InvokeOptions): Promise<T>;

export declare function transformCallback<T = unknown>(callback: (data: T) => void, once?: boolean): number;

// ---------------------------------------------------------------------------
// Channels and resources

/** Messages from a command, in the order they were sent. */
export declare class Channel<T = unknown> {
  constructor(onmessage?: (message: T) => void);
  readonly id: number;
  onmessage: (message: T) => void;
  /** Resolves after the last message has been handed over. */
  readonly ended: Promise<void>;
  toJSON(): string;
}

/** A native object the page holds by number. */
export declare class Resource {
  constructor(rid: number);
  readonly rid: number;
  close(): Promise<void>;
}

// ---------------------------------------------------------------------------
// Events

export type EventTarget =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'App' }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string }
  | { kind: 'WebviewWindow'; label: string };

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  /** A label (any window or web view of that label) or a full target. Default: every event of that name. */
  target?: string | EventTarget;
}

export declare const ShellEvent: {
  readonly WINDOW_RESIZED: 'quorvin-shell://resize';
  readonly WINDOW_MOVED: 'quorvin-shell://move';
  readonly WINDOW_FOCUS: 'quorvin-shell://focus';
  readonly WINDOW_BLUR: 'quorvin-shell://blur';
  readonly WINDOW_CLOSE_REQUESTED: 'quorvin-shell://close-requested';
  readonly WINDOW_DESTROYED: 'quorvin-shell://destroyed';
  readonly WINDOW_SCALE_FACTOR_CHANGED: 'quorvin-shell://scale-change';
  readonly WINDOW_THEME_CHANGED: 'quorvin-shell://theme-changed';
  readonly DRAG_ENTER: 'quorvin-shell://drag-enter';
  readonly DRAG_OVER: 'quorvin-shell://drag-over';
  readonly DRAG_DROP: 'quorvin-shell://drag-drop';
  readonly DRAG_LEAVE: 'quorvin-shell://drag-leave';
  readonly MENU_EVENT: 'quorvin-shell://menu-event';
  readonly LAUNCH_URLS: 'deep-link://new-url';
};

export declare function listen<T = unknown>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
export declare function once<T = unknown>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
export declare function emit(event: string, payload?: unknown): Promise<void>;
export declare function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;

// ---------------------------------------------------------------------------
// Windows and web views

/** Physical pixels. */
export interface Position {
  x: number;
  y: number;
}

/** Physical pixels. */
export interface Size {
  width: number;
  height: number;
}

export interface Monitor {
  name: string | null;
  position: Position;
  size: Size;
  workArea: { position: Position; size: Size };
  scaleFactor: number;
}

export type Theme = 'light' | 'dark';
export type UserAttentionType = 'critical' | 'informational';

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: Position }
  | { type: 'over'; position: Position }
  | { type: 'drop'; paths: string[]; position: Position }
  | { type: 'leave' };

export declare class Window {
  constructor(label?: string);
  readonly label: string;
  scaleFactor(): Promise<number>;
  innerPosition(): Promise<Position>;
  outerPosition(): Promise<Position>;
  innerSize(): Promise<Size>;
  outerSize(): Promise<Size>;
  isFullscreen(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  isDecorated(): Promise<boolean>;
  isResizable(): Promise<boolean>;
  isMaximizable(): Promise<boolean>;
  isMinimizable(): Promise<boolean>;
  isClosable(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  isEnabled(): Promise<boolean>;
  isAlwaysOnTop(): Promise<boolean>;
  title(): Promise<string>;
  theme(): Promise<Theme>;
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  availableMonitors(): Promise<Monitor[]>;
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  cursorPosition(): Promise<Position>;
  activityName(): Promise<null>;
  sceneIdentifier(): Promise<null>;
  requestUserAttention(type?: UserAttentionType | null): Promise<void>;
  toggleMaximize(): Promise<void>;
  startDragging(): Promise<void>;
  // Refused by the shipped grant table; a build with a wider one allows them.
  setTitle(title: string): Promise<void>;
  setSize(width: number, height: number): Promise<void>;
  setPosition(x: number, y: number): Promise<void>;
  center(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  minimize(): Promise<void>;
  unminimize(): Promise<void>;
  show(): Promise<void>;
  hide(): Promise<void>;
  close(): Promise<void>;
  setFocus(): Promise<void>;
  setFullscreen(value: boolean): Promise<void>;
  onResized(handler: EventCallback<Size>): Promise<UnlistenFn>;
  onMoved(handler: EventCallback<Position>): Promise<UnlistenFn>;
  onCloseRequested(handler: EventCallback<null>): Promise<UnlistenFn>;
  onScaleChanged(handler: EventCallback<{ scaleFactor: number; size: Size }>): Promise<UnlistenFn>;
  onThemeChanged(handler: EventCallback<Theme>): Promise<UnlistenFn>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn>;
  onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn>;
}

export declare function getCurrentWindow(): Window;
export declare function getAllWindows(): Promise<Window[]>;

export declare class Webview {
  constructor(label?: string);
  readonly label: string;
  position(): Promise<Position>;
  size(): Promise<Size>;
  toggleDevtools(): Promise<void>;
}

export declare function getCurrentWebview(): Webview;
export declare function getAllWebviews(): Promise<{ label: string; windowLabel: string }[]>;

// ---------------------------------------------------------------------------
// The application

export declare function getVersion(): Promise<string>;
export declare function getName(): Promise<string>;
export declare function getIdentifier(): Promise<string>;
export declare function getShellVersion(): Promise<string>;
export declare function getBundleType(): Promise<'app'>;
export declare function setUnreadBadge(hasUnread: boolean): Promise<void>;

// ---------------------------------------------------------------------------
// Paths

export declare const BaseDirectory: {
  readonly AppData: 'appData';
  readonly AppLocalData: 'appLocalData';
  readonly AppConfig: 'appConfig';
  readonly AppCache: 'appCache';
  readonly AppLog: 'appLog';
  readonly Data: 'data';
  readonly LocalData: 'localData';
  readonly Config: 'config';
  readonly Cache: 'cache';
  readonly Home: 'home';
  readonly Temp: 'temp';
  readonly Runtime: 'runtime';
  readonly Desktop: 'desktop';
  readonly Document: 'document';
  readonly Download: 'download';
  readonly Audio: 'audio';
  readonly Picture: 'picture';
  readonly Video: 'video';
  readonly Public: 'public';
  readonly Template: 'template';
  readonly Font: 'font';
  readonly Executable: 'executable';
};
export type BaseDirectoryName = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export declare function resolveDirectory(directory: BaseDirectoryName, path?: string): Promise<string>;
export declare function appDataDir(): Promise<string>;
export declare function appConfigDir(): Promise<string>;
export declare function appCacheDir(): Promise<string>;
export declare function appLogDir(): Promise<string>;
export declare function downloadDir(): Promise<string>;
export declare function homeDir(): Promise<string>;
export declare function tempDir(): Promise<string>;
export declare function join(...paths: string[]): Promise<string>;
export declare function resolve(...paths: string[]): Promise<string>;
export declare function normalize(path: string): Promise<string>;
export declare function dirname(path: string): Promise<string>;
export declare function extname(path: string): Promise<string>;
export declare function basename(path: string, ext?: string): Promise<string>;
export declare function isAbsolute(path: string): Promise<boolean>;

// ---------------------------------------------------------------------------
// Notifications, opening links, launch URLs

export interface NotificationOptions {
  title?: string;
  body?: string;
  /** A sound of the desktop's sound theme. */
  sound?: string;
  icon?: string;
}

export declare function isPermissionGranted(): Promise<boolean>;
export declare function requestPermission(): Promise<'granted' | 'denied' | 'default'>;
export declare function sendNotification(options: string | NotificationOptions): Promise<void>;
export declare function openUrl(url: string | URL, openWith?: string): Promise<void>;
export declare function openPath(path: string, openWith?: string): Promise<void>;
export declare function revealItemInDir(paths: string | string[]): Promise<void>;
export declare function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn>;
export declare function getCurrentLaunchUrls(): Promise<string[] | null>;
