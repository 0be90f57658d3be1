import { fireEvent, render, screen } from '@testing-library/react';
import { expect, test, vi } from 'vitest';
import * as host from '../../host';
import { BackgroundServiceControl } from './BackgroundServiceCard';

vi.mock('../../host', async (original) => ({
  ...(await original<typeof import('../../host')>()),
  isDesktop: true,
  getServiceStatus: vi.fn(),
  enableService: vi.fn(),
  disableService: vi.fn(),
}));

const toggle = () =>
  screen.getByRole('switch', { name: 'Keep backing up when the window is closed' });

test('a failed change shows its text and then the state the shell reports', async () => {
  vi.mocked(host.getServiceStatus)
    .mockResolvedValueOnce({ installed: false, active: false })
    .mockResolvedValueOnce({ installed: true, active: false });
  vi.mocked(host.enableService).mockRejectedValue(new Error('systemctl failed'));
  render(<BackgroundServiceControl />);
  await screen.findByText('Backups run only while this window is open.');

  fireEvent.click(toggle());
  await screen.findByText('systemctl failed');
  await screen.findByText(/installed but not running/);
  expect(toggle().getAttribute('aria-checked')).toBe('true');
});

test('a shell without the service commands leaves the switch disabled and says why', async () => {
  vi.mocked(host.getServiceStatus).mockRejectedValue(
    new host.HostUnsupportedError('This version of the desktop program cannot do this'),
  );
  render(<BackgroundServiceControl />);
  await screen.findByText('This version of the desktop program cannot do this.');
  expect((toggle() as HTMLButtonElement).disabled).toBe(true);
});
