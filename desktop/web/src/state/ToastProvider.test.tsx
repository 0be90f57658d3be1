import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { ToastValue } from './ToastProvider';
import { ToastProvider, useToast } from './ToastProvider';

let toast: ToastValue;
function Capture() {
  toast = useToast();
  return null;
}

function renderToasts() {
  render(
    <ToastProvider>
      <Capture />
    </ToastProvider>,
  );
}

const shown = () => screen.queryAllByRole('alert').map((node) => node.textContent);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('toasts', () => {
  test.each([
    ['success', 5_000],
    ['warning', 5_000],
    ['info', 5_000],
    ['error', 8_000],
  ] as const)('%s lasts %d ms', (type, lifetime) => {
    renderToasts();
    act(() => toast[type]('Saved', 'All good'));
    expect(shown()).toEqual(['SavedAll good']);
    expect(screen.getByRole('alert').dataset.toast).toBe(type);
    act(() => vi.advanceTimersByTime(lifetime - 1));
    expect(shown()).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toEqual([]);
  });

  test('a duration of 0 or less keeps the toast until it is closed', () => {
    renderToasts();
    act(() => {
      toast.addToast({ type: 'info', title: 'Sticky', duration: 0 });
      toast.addToast({ type: 'info', title: 'Also sticky', duration: -1 });
      toast.addToast({ type: 'info', title: 'Brief', duration: 100 });
    });
    act(() => vi.advanceTimersByTime(60_000));
    expect(shown()).toEqual(['Sticky', 'Also sticky']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Close notification' })[0]);
    expect(shown()).toEqual(['Also sticky']);
  });

  test('stack oldest first with distinct seven-character identifiers; removeToast removes one', () => {
    renderToasts();
    act(() => {
      for (let i = 1; i <= 20; i++) toast.info(`Toast ${i}`);
    });
    const ids = toast.toasts.map((entry) => entry.id);
    expect(toast.toasts[0].title).toBe('Toast 1');
    expect(new Set(ids).size).toBe(20);
    for (const id of ids) expect(id).toMatch(/^[0-9a-z]{7}$/);
    act(() => toast.removeToast(ids[3]));
    act(() => toast.removeToast('missing'));
    expect(toast.toasts.map((entry) => entry.title)).not.toContain('Toast 4');
    expect(toast.toasts).toHaveLength(19);
  });

  test('closing early leaves the other toasts and their timers alone', () => {
    renderToasts();
    act(() => toast.success('First'));
    act(() => vi.advanceTimersByTime(2_000));
    act(() => toast.success('Second'));
    fireEvent.click(screen.getAllByRole('button', { name: 'Close notification' })[0]);
    act(() => vi.advanceTimersByTime(3_000));
    expect(shown()).toEqual(['Second']);
    act(() => vi.advanceTimersByTime(2_000));
    expect(shown()).toEqual([]);
  });
});

test('useToast outside the provider is a programming error', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => render(<Capture />)).toThrow('useToast must be used within a ToastProvider');
});
