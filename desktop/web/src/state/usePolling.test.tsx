import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { usePolling } from './usePolling';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test('runs at once and every interval until unmounted, then aborts its signal', async () => {
  const signals: AbortSignal[] = [];
  const fn = vi.fn((signal: AbortSignal) => void signals.push(signal));
  const { unmount } = renderHook(() => usePolling(fn, 1_000));
  expect(fn).toHaveBeenCalledTimes(1);
  await act(() => vi.advanceTimersByTimeAsync(3_000));
  expect(fn).toHaveBeenCalledTimes(4);
  unmount();
  expect(signals[0].aborted).toBe(true);
  await act(() => vi.advanceTimersByTimeAsync(5_000));
  expect(fn).toHaveBeenCalledTimes(4);
});

test('waits for the first interval when not immediate, and stops while disabled', async () => {
  const fn = vi.fn();
  const { rerender } = renderHook(
    ({ enabled }) => usePolling(fn, 1_000, enabled, { immediate: false }),
    {
      initialProps: { enabled: true },
    },
  );
  expect(fn).not.toHaveBeenCalled();
  await act(() => vi.advanceTimersByTimeAsync(1_000));
  expect(fn).toHaveBeenCalledTimes(1);
  rerender({ enabled: false });
  await act(() => vi.advanceTimersByTimeAsync(5_000));
  expect(fn).toHaveBeenCalledTimes(1);
});

test('skips ticks while the previous call runs, and restarts when its key changes', async () => {
  let finish!: () => void;
  const fn = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
  const { rerender } = renderHook(({ key }) => usePolling(fn, 1_000, true, { restartKey: key }), {
    initialProps: { key: 'job-1' },
  });
  await act(() => vi.advanceTimersByTimeAsync(3_000));
  expect(fn).toHaveBeenCalledTimes(1);
  await act(async () => finish());
  await act(() => vi.advanceTimersByTimeAsync(1_000));
  expect(fn).toHaveBeenCalledTimes(2);
  rerender({ key: 'job-2' });
  expect(fn).toHaveBeenCalledTimes(3);
});

test('a failing call is logged and polling goes on', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  const fn = vi.fn(async () => {
    throw new Error('daemon hiccup');
  });
  renderHook(() => usePolling(fn, 1_000));
  await act(() => vi.advanceTimersByTimeAsync(1_000));
  expect(fn).toHaveBeenCalledTimes(2);
  expect(error).toHaveBeenCalledWith('Polling failed:', expect.any(Error));
});
