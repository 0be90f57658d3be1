import { findBridge, isDesktop } from './index';

/**
 * The desktop's native folder picker (`dialog:open` with `directory`); the chosen folder,
 * or null when the user cancelled. Only in the desktop window: an ordinary browser has no
 * way to name a folder, and the caller offers a typed path instead.
 */
export async function pickFolder(title: string): Promise<string | null> {
  const bridge = isDesktop ? findBridge(window) : undefined;
  if (!bridge) throw new Error('The desktop bridge is not available');
  const reply = await bridge.invoke('dialog:open', { directory: true, title });
  if (typeof reply === 'string' && reply !== '') return reply;
  if (Array.isArray(reply) && typeof reply[0] === 'string') return reply[0];
  return null;
}
