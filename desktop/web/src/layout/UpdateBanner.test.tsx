import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { APIError } from '../api/client';
import type { UpdateState } from '../api/types';
import { renderWithProviders } from '../test/render';
import { UpdateBanner } from './UpdateBanner';

function renderBanner(state: UpdateState | null, install = vi.fn(async () => {})) {
  return renderWithProviders(<UpdateBanner />, { updates: { state, install } });
}

const banner = () => screen.queryByRole('region', { name: 'Update notice' });
const installButton = () => screen.queryByRole('button', { name: /Install now|Installing…/ });

describe('update banner', () => {
  test.each<[string, UpdateState | null, string | null, boolean]>([
    ['no state held', null, null, false],
    [
      'automatic updates on, nothing new',
      { auto_update: true, update_available: false },
      null,
      false,
    ],
    [
      'automatic updates off, nothing new',
      { auto_update: false, update_available: false, latest_version: '0.9.1' },
      'Automatic updates are disabled. Older clients may be rejected by the server when the protocol changes, which can break backups and restores until you install a newer release.',
      false,
    ],
    [
      'automatic updates off, a newer version',
      { auto_update: false, update_available: true, latest_version: '1.0.0' },
      'Automatic updates are disabled. Older clients may be rejected by the server when the protocol changes, which can break backups and restores until you install a newer release. A newer version (1.0.0) is available now.',
      true,
    ],
    [
      'automatic updates off, available without a version',
      { auto_update: false, update_available: true },
      'Automatic updates are disabled. Older clients may be rejected by the server when the protocol changes, which can break backups and restores until you install a newer release.',
      true,
    ],
    [
      'automatic updates on, a newer version',
      { auto_update: true, update_available: true, latest_version: '1.0.0' },
      'Update 1.0.0 is ready to install. The daemon will install it on its next poll, or you can apply it now.',
      true,
    ],
  ])('%s', (_name, state, text, offersInstall) => {
    renderBanner(state);
    if (text === null) {
      expect(banner()).toBeNull();
      return;
    }
    expect(banner()!.querySelector('p')!.textContent).toBe(text);
    expect(banner()!.dataset.banner).toBe(
      state!.auto_update ? 'update-available' : 'auto-update-off',
    );
    expect(!!installButton()).toBe(offersInstall);
  });

  test('"Install now" disables itself while installing and shows a failure inside the strip', async () => {
    let fail!: (error: unknown) => void;
    const install = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    renderBanner({ auto_update: true, update_available: true, latest_version: '1.0.0' }, install);

    fireEvent.click(installButton()!);
    expect(install).toHaveBeenCalledTimes(1);
    expect(installButton()!.textContent).toBe('Installing…');
    expect((installButton() as HTMLButtonElement).disabled).toBe(true);

    await act(async () => fail(new APIError('signature check failed', 502)));
    expect(screen.getByRole('alert').textContent).toBe('signature check failed');
    expect(installButton()!.textContent).toBe('Install now');
    expect((installButton() as HTMLButtonElement).disabled).toBe(false);

    // A new attempt clears the old failure first.
    fireEvent.click(installButton()!);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('"Dismiss" hides the banner for as long as it stays on screen', () => {
    const { unmount } = renderBanner({ auto_update: false });
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(banner()).toBeNull();
    unmount();
    renderBanner({ auto_update: false });
    expect(banner()).not.toBeNull();
  });
});
