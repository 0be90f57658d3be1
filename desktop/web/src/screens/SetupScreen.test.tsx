import { act, fireEvent, screen } from '@testing-library/react';
import { Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { renderWithProviders } from '../test/render';
import { SetupScreen } from './SetupScreen';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

/** A daemon whose registration answers only when the test says so. */
function pendingRegistration() {
  let answer!: (response: Response) => void;
  const fetchMock = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
  vi.stubGlobal('fetch', fetchMock);
  return {
    fetchMock,
    reply: (status: number, body: unknown) =>
      act(async () => answer(new Response(JSON.stringify(body), { status }))),
  };
}

function renderSetup() {
  return renderWithProviders(
    <Routes>
      <Route path="/setup" element={<SetupScreen />} />
      <Route path="/" element={<p>Dashboard here</p>} />
    </Routes>,
    { route: '/setup' },
  );
}

test('connects for one second without a request, then registers and shows the hash', async () => {
  const daemon = pendingRegistration();
  renderSetup();
  fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));

  expect(screen.getByText('Connecting to Tor...')).toBeTruthy();
  await advance(999);
  expect(daemon.fetchMock).not.toHaveBeenCalled();
  await advance(1);
  expect(screen.getByText('Registering account...')).toBeTruthy();
  expect(daemon.fetchMock).toHaveBeenCalledTimes(1);
  const [url, init] = daemon.fetchMock.mock.calls[0] as unknown as [string, RequestInit];
  expect(url).toBe('/api/v1/account/register');
  expect(init.method).toBe('POST');
  expect(init.body).toBe('{}');

  await daemon.reply(200, { cert_hash: 'f00dfeed'.repeat(8), status: 'active' });
  expect(screen.getByText('Account Created!')).toBeTruthy();
  expect(screen.getByTestId('cert-hash').textContent).toBe('f00dfeed'.repeat(8));
});

test('a reply without a hash completes without the hash box; continuing refreshes, then goes home', async () => {
  const daemon = pendingRegistration();
  const { backend } = renderSetup();
  fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
  await advance(1_000);
  await daemon.reply(200, { status: 'active' });
  expect(screen.getByText('Account Created!')).toBeTruthy();
  expect(screen.queryByText('Certificate Hash')).toBeNull();

  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Continue to Dashboard' }));
  });
  expect(backend.refresh).toHaveBeenCalledTimes(1);
  expect(screen.getByText('Dashboard here')).toBeTruthy();
});

test.each([
  [{ error: 'server refused registration: quota' }, 'server refused registration: quota'],
  [{}, 'Registration failed'],
])('a failure %o shows "%s"; "Try Again" returns to the welcome step only', async (body, text) => {
  const daemon = pendingRegistration();
  renderSetup();
  fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
  await advance(1_000);
  await daemon.reply(500, body);

  expect(screen.getByText('Setup Failed')).toBeTruthy();
  expect(screen.getByText(text)).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Try Again' }));
  expect(screen.getByText('Welcome to Quillmoor')).toBeTruthy();
  await advance(5_000);
  expect(daemon.fetchMock).toHaveBeenCalledTimes(1);
});

test('leaving during the connecting pause registers nothing', async () => {
  const daemon = pendingRegistration();
  const { unmount } = renderSetup();
  fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
  unmount();
  await advance(2_000);
  expect(daemon.fetchMock).not.toHaveBeenCalled();
});
