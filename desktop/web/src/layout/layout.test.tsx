import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, test, vi } from 'vitest';
import { renderWithProviders } from '../test/render';
import { ErrorBoundary } from './ErrorBoundary';
import { Sidebar } from './Sidebar';

describe('sidebar', () => {
  test.each([
    [{ isConnected: true, status: { version: '1.2.3' } }, 'Connected', 'v1.2.3'],
    [{ isConnected: false, status: { version: '' } }, 'Disconnected', 'v0.1.0'],
    [{ isConnected: false, status: null }, 'Disconnected', null],
  ])('%o shows %s and version %s', (backend, connection, version) => {
    renderWithProviders(<Sidebar />, { backend });
    expect(screen.getByTestId('connection-indicator').textContent).toBe(connection);
    if (version) expect(screen.getByText(version)).toBeTruthy();
    else expect(screen.queryByText(/^v\d/)).toBeNull();
  });

  test('highlights only the entry of the current path and refreshes on demand', () => {
    const { backend } = renderWithProviders(<Sidebar />, { route: '/backup' });
    expect(screen.getByRole('link', { name: 'Backup' }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('link', { name: 'Dashboard' }).getAttribute('aria-current')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(backend.refresh).toHaveBeenCalledTimes(1);
  });
});

describe('fault screen', () => {
  function Bomb({ armed }: { armed: boolean }) {
    if (armed) throw new Error('drawing failed');
    return <p>All fine</p>;
  }

  function Harness() {
    const [armed, setArmed] = useState(true);
    return (
      <>
        <button onClick={() => setArmed(false)}>Disarm</button>
        <ErrorBoundary>
          <Bomb armed={armed} />
        </ErrorBoundary>
      </>
    );
  }

  test('replaces a failed drawing, logs it, and "Try Again" draws again', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<Harness />);
    expect(screen.getByRole('heading', { name: 'Something went wrong' })).toBeTruthy();
    expect(error).toHaveBeenCalledWith(
      'ErrorBoundary caught an error:',
      expect.any(Error),
      expect.any(String),
    );
    fireEvent.click(screen.getByText('Disarm'));
    fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
    expect(screen.getByText('All fine')).toBeTruthy();
  });

  test('"Go Home" loads "/" as a full page load', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const assign = vi.fn();
    vi.stubGlobal('location', { ...window.location, assign });
    render(
      <ErrorBoundary>
        <Bomb armed />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Go Home' }));
    expect(assign).toHaveBeenCalledWith('/');
    vi.unstubAllGlobals();
  });
});
