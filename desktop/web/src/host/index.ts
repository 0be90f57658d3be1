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
