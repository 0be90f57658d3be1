import { afterEach, describe, expect, test, vi } from 'vitest';
import { detectDesktop } from '.';

describe('host flag', () => {
  test.each([
    [{}, false],
    [{ __STASHWICK_IPC__: {} }, true],
    [{ __STASHWICK_INTERNALS__: {} }, true],
    [{ __TAURI__: {} }, false],
    [undefined, false],
  ])('%o -> desktop %s', (scope, expected) => {
    expect(detectDesktop(scope)).toBe(expected);
  });
});

describe('in a browser', () => {
  test('the API is on the page origin and links open in a new browsing context', async () => {
    const host = await import('.');
    expect(host.isDesktop).toBe(false);
    expect(host.API_BASE).toBe('/api/v1');
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await host.openExternal('https://example.org/buy');
    expect(open).toHaveBeenCalledWith('https://example.org/buy', '_blank', 'noreferrer');
  });
});

describe('in the desktop window', () => {
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).__STASHWICK_IPC__;
    vi.resetModules();
  });

  async function loadWithBridge(invoke: (command: string, args: unknown) => Promise<unknown>) {
    (window as unknown as Record<string, unknown>).__STASHWICK_IPC__ = { invoke };
    vi.resetModules();
    return import('.');
  }

  test('the API is the daemon loopback address and links go through open_external', async () => {
    const invoke = vi.fn(async () => null);
    const open = vi.spyOn(window, 'open');
    const host = await loadWithBridge(invoke);
    expect(host.isDesktop).toBe(true);
    expect(host.API_BASE).toBe('http://127.0.0.1:62774/api/v1');
    await host.openExternal('https://example.org/buy');
    expect(invoke).toHaveBeenCalledWith('open_external', { url: 'https://example.org/buy' });
    expect(open).not.toHaveBeenCalled();
  });

  test('Retry asks the shell to start its daemon again and waits while it starts', async () => {
    vi.useFakeTimers();
    const replies: Record<string, unknown[]> = {
      'sidecar:retry': [{ state: 'starting', reason: 'the daemon was started' }],
      'sidecar:status': [{ state: 'starting' }, { state: 'running', reason: 'it answers' }],
    };
    const invoke = vi.fn(async (command: string) => replies[command].shift());
    const host = await loadWithBridge(invoke);
    const restarted = host.restartSidecar();
    await vi.advanceTimersByTimeAsync(2 * host.SIDECAR_RETRY_POLL_MS);
    expect(await restarted).toEqual({ state: 'running', reason: 'it answers' });
    expect(invoke.mock.calls.map(([command]) => command)).toEqual([
      'sidecar:retry',
      'sidecar:status',
      'sidecar:status',
    ]);
    vi.useRealTimers();
  });

  test.each([
    ['a shell without sidecar:retry', 'command "sidecar:retry" is not supported'],
    ['a shell that fails to answer', 'the main loop is gone'],
  ])('Retry with %s falls back to trying the daemon again', async (_name, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const invoke = vi.fn(async () => {
      throw new Error(text);
    });
    const host = await loadWithBridge(invoke);
    expect(await host.restartSidecar()).toBeNull();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  test('a failed open_external fails openExternal', async () => {
    const host = await loadWithBridge(async () => {
      throw new Error('no opener available');
    });
    await expect(host.openExternal('https://example.org')).rejects.toThrow('no opener available');
  });
});
