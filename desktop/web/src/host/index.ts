// Everything that differs between the desktop window and an ordinary browser
// keys on `isDesktop`, fixed once when the script loads.

/** The shell's script bridge: the page invokes native commands through it. */
export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** The global names under which the desktop shell exposes its bridge. */
export const BRIDGE_NAMES = ['__STASHWICK_IPC__', '__STASHWICK_INTERNALS__'] as const;

export function findBridge(scope: object | undefined): HostBridge | undefined {
  if (!scope) return undefined;
  for (const name of BRIDGE_NAMES) {
    const candidate = (scope as Record<string, unknown>)[name] as HostBridge | undefined;
    if (candidate && typeof candidate.invoke === 'function') return candidate;
  }
  return undefined;
}

export function detectDesktop(scope: object | undefined): boolean {
  return !!scope && BRIDGE_NAMES.some((name) => name in scope);
}

const globalScope = typeof window === 'undefined' ? undefined : window;

export const isDesktop: boolean = detectDesktop(globalScope);

/** The daemon's API: fixed loopback address in the desktop window, the page's own origin elsewhere. */
export const DESKTOP_API_BASE = 'http://127.0.0.1:62774/api/v1';
export const BROWSER_API_BASE = '/api/v1';
export const API_BASE: string = isDesktop ? DESKTOP_API_BASE : BROWSER_API_BASE;

/**
 * Opens an outside address in the user's browser: through the shell's native
 * `open_external` command on the desktop, in a new browsing context otherwise.
 * Fails when the native command fails; the caller decides what to do.
 */
export async function openExternal(url: string): Promise<void> {
  if (isDesktop) {
    const bridge = findBridge(globalScope);
    if (!bridge) throw new Error('The desktop bridge is not available');
    await bridge.invoke('open_external', { url });
    return;
  }
  window.open(url, '_blank', 'noreferrer');
}

/** The shell (or the page) cannot run a native command: a plain browser, or an older shell. */
export class HostUnsupportedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'HostUnsupportedError';
  }
}

export const DESKTOP_ONLY_TEXT = 'Only available in the Quillmoor desktop program';

// The shell refuses a command it does not know, or one its access rules do not
// grant, with these words; both mean "this shell cannot do that".
const UNSUPPORTED_REPLY = /is not (allowed|supported)/;

/**
 * Runs a native command of the desktop shell and yields its reply. Fails with
 * HostUnsupportedError outside the desktop window or when the shell does not
 * offer the command, and with an Error carrying the shell's text otherwise.
 */
export async function hostCommand<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = isDesktop ? findBridge(globalScope) : undefined;
  if (!bridge) throw new HostUnsupportedError(DESKTOP_ONLY_TEXT);
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (failure) {
    const text = failure instanceof Error ? failure.message : String(failure);
    if (UNSUPPORTED_REPLY.test(text)) {
      throw new HostUnsupportedError(
        `This version of the desktop program cannot do this (${text})`,
      );
    }
    throw new Error(text, { cause: failure });
  }
}

/** What the shell knows about the daemon it works with: its own child, or one that already ran. */
export interface SidecarStatus {
  state?: 'starting' | 'running' | 'external' | 'exited' | 'failed' | 'none' | string;
  reason?: string;
  exit_code?: number | null;
}

/** The daemon's user service, as the shell sees it. */
export interface ServiceStatus {
  installed?: boolean;
  enabled?: boolean;
  active?: boolean;
  detail?: string;
}

export const getSidecarStatus = () => hostCommand<SidecarStatus>('sidecar:status');

/** How long Retry waits for a daemon the shell starts again to answer or end. */
export const SIDECAR_RETRY_WAIT_MS = 15_000;
export const SIDECAR_RETRY_POLL_MS = 250;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Retry on the connection error: asks the shell to start its daemon again when
 * that one has ended (sidecar:retry), then waits while it starts, up to
 * SIDECAR_RETRY_WAIT_MS. Yields the shell's last word, or null in a browser, with
 * a shell that cannot do this, or when the shell failed to answer: the caller
 * then simply tries the daemon again.
 */
export async function restartSidecar(): Promise<SidecarStatus | null> {
  try {
    let status = await hostCommand<SidecarStatus>('sidecar:retry');
    const deadline = Date.now() + SIDECAR_RETRY_WAIT_MS;
    while (status?.state === 'starting' && Date.now() < deadline) {
      await pause(SIDECAR_RETRY_POLL_MS);
      status = await getSidecarStatus();
    }
    return status ?? null;
  } catch (failure) {
    if (!(failure instanceof HostUnsupportedError)) {
      console.error('The desktop program could not start the daemon again:', failure);
    }
    return null;
  }
}
export const getServiceStatus = () => hostCommand<ServiceStatus>('service:status');
export const enableService = () => hostCommand<ServiceStatus>('service:enable');
export const disableService = () => hostCommand<ServiceStatus>('service:disable');

/** Asks the shell to copy the key file through a save dialog; null when the user cancelled. */
export async function saveKeyCopy(source: string): Promise<string | null> {
  const reply = await hostCommand<{ path?: string; cancelled?: boolean } | null>('key:save_copy', {
    source,
  });
  return reply?.path ?? null;
}

/** The native folder chooser; null when the user cancelled. */
export async function chooseFolder(title: string): Promise<string | null> {
  const reply = await hostCommand<string | string[] | null>('dialog:open', {
    directory: true,
    title,
  });
  if (Array.isArray(reply)) return reply[0] ?? null;
  return typeof reply === 'string' && reply !== '' ? reply : null;
}

/**
 * Shows a desktop notification: through the shell in the desktop window, through
 * the Notification API in a browser that allows it. Never fails; a notification
 * that cannot be shown is only logged.
 */
export async function notifyDesktop(title: string, body?: string): Promise<void> {
  try {
    if (isDesktop) {
      await hostCommand('notification:notify', { title, body });
      return;
    }
    if (typeof Notification !== 'undefined' && Notification.permission === 'granted') {
      new Notification(title, { body });
    }
  } catch (failure) {
    console.warn('Notification not shown:', failure);
  }
}

/**
 * In a browser, asks once for permission to notify; browsers honour the question
 * only during a user's action, so call it from one (starting a backup).
 */
export function askNotificationPermission(): void {
  if (isDesktop || typeof Notification === 'undefined') return;
  if (Notification.permission !== 'default') return;
  Notification.requestPermission().catch(() => {});
}
