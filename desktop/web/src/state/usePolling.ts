import { useEffect, useRef } from 'react';

export interface PollingOptions {
  /** Run once at once, before the first interval has passed (default true). */
  immediate?: boolean;
  /** Changing this value restarts the polling (e.g. the identifier of the job being followed). */
  restartKey?: unknown;
}

/**
 * Runs `fn` every `intervalMs` while `enabled`, and stops when the screen
 * unmounts or `enabled` turns false. `fn` receives a signal that is aborted
 * once this polling has stopped, so a late reply can be dropped. A tick is
 * skipped while the previous call is still running, so a slow daemon never
 * collects a queue of requests.
 */
export function usePolling(
  fn: (signal: AbortSignal) => unknown,
  intervalMs: number,
  enabled = true,
  options: PollingOptions = {},
): void {
  const { immediate = true, restartKey } = options;
  const latest = useRef(fn);
  latest.current = fn;

  useEffect(() => {
    if (!enabled) return;
    const controller = new AbortController();
    let running = false;

    const tick = async () => {
      if (running || controller.signal.aborted) return;
      running = true;
      try {
        await latest.current(controller.signal);
      } catch (failure) {
        console.error('Polling failed:', failure);
      } finally {
        running = false;
      }
    };

    if (immediate) void tick();
    const timer = setInterval(tick, intervalMs);
    return () => {
      controller.abort();
      clearInterval(timer);
    };
  }, [enabled, intervalMs, immediate, restartKey]);
}
