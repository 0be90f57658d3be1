// What the interface tells about backups the user did not watch, and the
// desktop-only controls: the simulation banner, last results and warnings,
// notifications, the key file after setup, the end of the wait, the background
// service and the folder chooser. Pages opened with `desktop: true` get the
// fake shell bridge (fake-daemon.mjs `bridge`).
import { describe, expect, test } from 'vitest';
import { COMPLETED_BACKUP, FAILED_SCHEDULED_BACKUP } from './samples.mjs';
import { HOUR, ago, ahead, browserSuite, heading, toastTexts } from './session.mjs';

const suite = browserSuite();

const SIMULATION = {
  enabled: true,
  simulated: ['tor', 'server', 'payments', 'credentials', 'updates'],
  note: 'The reference daemon simulates the hosted service.',
};
const REPO = '/home/user/.local/share/stashwick/repo';

describe('a demo daemon', () => {
  test('shows a lasting banner, simulated badges and the real repository kind', async () => {
    suite.daemon.set({
      status: {
        ...suite.daemon.state.status,
        simulation: SIMULATION,
        repository: { kind: 'local', location: REPO },
      },
    });
    const page = await suite.open('/');
    const main = page.getByRole('main');
    const banner = page.getByRole('note', { name: 'Demo daemon' });
    await heading(page, 'Dashboard').waitFor();
    expect(await banner.textContent()).toContain(
      `Demo daemon: network features are simulated — backups are real, stored in ${REPO}.`,
    );
    expect(await banner.getByRole('button').count()).toBe(0);
    expect(await main.locator('[data-simulated-badge]').count()).toBe(3);
    expect(await main.locator('[data-tile="Data Backend"]').textContent()).toContain(
      'Local folder',
    );

    await banner.getByRole('link', { name: 'What is simulated?' }).click();
    await heading(page, 'Demo daemon').waitFor();
    expect(await page.getByRole('list', { name: 'Simulated features' }).textContent()).toContain(
      'Tor network',
    );
    // It stays on every screen.
    await page
      .getByRole('navigation', { name: 'Main' })
      .getByRole('link', { name: 'Jobs' })
      .click();
    await heading(page, 'Jobs').waitFor();
    await banner.waitFor();
  });

  test('a daemon without a simulation member changes nothing', async () => {
    const page = await suite.open('/');
    const main = page.getByRole('main');
    await heading(page, 'Dashboard').waitFor();
    await main.getByText('S3 via Tor').waitFor();
    expect(await page.locator('[data-banner="simulation"]').count()).toBe(0);
    expect(await main.locator('[data-simulated-badge]').count()).toBe(0);
  });
});

describe('backup outcomes', () => {
  test('the dashboard tells the last success, the next run, and a failed scheduled run', async () => {
    suite.daemon.set({
      jobs: [FAILED_SCHEDULED_BACKUP, COMPLETED_BACKUP],
      schedules: {
        nightly: {
          type: 'backup',
          interval: '24h',
          enabled: true,
          last_run: ago(HOUR),
          next_run: ahead(23 * HOUR),
          last_status: 'failed',
          last_error: 'path does not exist: /home/user/Moved',
        },
      },
    });
    const page = await suite.open('/');
    const main = page.getByRole('main');
    await heading(page, 'Dashboard').waitFor();
    expect(await main.getByTestId('backup-warning').textContent()).toBe(
      'The last backup failed: path does not exist: /home/user/Moved',
    );
    const status = main.getByTestId('backup-status');
    await status.getByText('snapshot a1b2c3d4 · 12 new, 3 changed files · 50 MB added').waitFor();
    await status.getByText('(nightly)', { exact: false }).waitFor();
    const unseen = main.getByRole('list', { name: 'Unseen failures' });
    expect(await unseen.textContent()).toContain('Scheduled backup "nightly" failed');
    await main.getByRole('button', { name: 'Mark as seen' }).click();
    await unseen.waitFor({ state: 'detached' });

    await page
      .getByRole('navigation', { name: 'Main' })
      .getByRole('link', { name: 'Settings' })
      .click();
    const runs = page.locator('[data-schedule="nightly"]').getByTestId('schedule-runs');
    await runs.getByText('failed', { exact: true }).waitFor();
    await runs.getByText('path does not exist: /home/user/Moved').waitFor();
    expect(await page.getByRole('button', { name: 'Run nightly now' }).getAttribute('title')).toBe(
      'Run nightly now',
    );
  });

  test('a followed backup is notified and its result stays on the Backup screen', async () => {
    suite.daemon.set({
      nextBackupSequence: [
        { status: 'running', progress: 50 },
        {
          status: 'completed',
          progress: 100,
          metadata: {
            snapshot_id: 'ffee0011aabb',
            files_new: 2,
            files_changed: 0,
            data_added: 2048,
          },
        },
      ],
    });
    const page = await suite.open('/backup', { desktop: true });
    await heading(page, 'Backup').waitFor();
    await page.getByRole('button', { name: 'Start Backup' }).click();
    await expect
      .poll(() => toastTexts(page), { timeout: 15_000 })
      .toContain('Backup completed successfully!');
    const status = page.getByTestId('backup-status');
    await status.getByText('snapshot ffee0011 · 2 new, 0 changed files · 2 KB added').waitFor();
    await expect
      .poll(() => suite.daemon.bridgeCalls.filter((c) => c.command === 'notification:notify'), {
        timeout: 10_000,
      })
      .toEqual([
        expect.objectContaining({ args: expect.objectContaining({ title: 'Backup completed' }) }),
      ]);
  });

  test('a failed job that appears while the window is open is notified once', async () => {
    const page = await suite.open('/settings', { desktop: true, clock: true });
    await heading(page, 'Settings').waitFor();
    await expect.poll(() => suite.requests('GET', '/jobs').length).toBe(1);
    suite.daemon.set({ jobs: [FAILED_SCHEDULED_BACKUP] });
    await page.clock.fastForward(15_000);
    await page.clock.fastForward(15_000);
    await expect
      .poll(() =>
        suite.daemon.bridgeCalls
          .filter((c) => c.command === 'notification:notify')
          .map((c) => c.args),
      )
      .toEqual([
        {
          title: 'Scheduled backup "nightly" failed',
          body: 'path does not exist: /home/user/Moved',
        },
      ]);
  });
});

describe('after setup', () => {
  test('"Account Created!" stays past the refresh, names the key file and saves a copy', async () => {
    suite.daemon.set({ registered: false });
    const page = await suite.open('/', { desktop: true, clock: true });
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.clock.fastForward(1_000);
    await page.getByRole('heading', { name: 'Account Created!' }).waitFor();
    await page.clock.fastForward(25_000);
    await expect
      .poll(() => suite.daemon.count('GET', '/status'), { timeout: 15_000 })
      .toBeGreaterThan(2);
    await page.getByRole('heading', { name: 'Account Created!' }).waitFor();

    const key = page.getByTestId('key-file');
    expect(await key.textContent()).toContain(
      'Your key file is at /home/user/.config/stashwick/stashwick-key.pem',
    );
    expect(await key.textContent()).toContain('stashwick export-key');
    await key.getByRole('button', { name: 'Save a copy…' }).click();
    await key.getByText('Saved a copy to /home/user/Backup/stashwick-key.pem').waitFor();
    expect(suite.daemon.bridgeCalls.find((c) => c.command === 'key:save_copy').args).toEqual({
      source: '/home/user/.config/stashwick/stashwick-key.pem',
    });

    await page.getByRole('button', { name: 'Continue to Dashboard' }).click();
    await heading(page, 'Dashboard').waitFor();
  });
});

describe('the wait for the daemon ends', () => {
  test('after the stated minute, with the reason and Retry', async () => {
    suite.daemon.set({ down: true });
    const page = await suite.open('/', { clock: true });
    await page.getByText('Establishing a private, secure connection…').waitFor();
    await page.clock.fastForward(60_000);
    await page.getByRole('heading', { name: 'Connection Error' }).waitFor();
    await page.getByText('No backup daemon answered within a minute (Failed to fetch).').waitFor();
    suite.daemon.set({ down: false });
    await page.getByRole('button', { name: 'Retry Connection' }).click();
    await heading(page, 'Dashboard').waitFor();
  });

  test('at once when the shell reports the daemon it started has exited', async () => {
    suite.daemon.set({ down: true });
    suite.daemon.state.bridge['sidecar:status'] = {
      state: 'exited',
      reason: 'listen 127.0.0.1:62774: address in use',
      exit_code: 1,
    };
    const page = await suite.open('/', { desktop: true });
    await page
      .getByText('The backup daemon exited (exit status 1): listen 127.0.0.1:62774: address in use')
      .waitFor();
  });
});

describe('Retry on the connection error', () => {
  // The page's timers stand still (clock), so only Retry reaches the daemon again.
  async function exitedDaemon(retryReply) {
    suite.daemon.set({ down: true });
    const bridge = suite.daemon.state.bridge;
    bridge['sidecar:status'] = { state: 'exited', reason: 'killed', exit_code: 1 };
    if (retryReply) bridge['sidecar:retry'] = retryReply;
    const page = await suite.open('/', { desktop: true, clock: true });
    await page.getByText('The backup daemon exited (exit status 1): killed').waitFor();
    return page;
  }
  const retryCalls = () => suite.daemon.bridgeCalls.filter((c) => c.command === 'sidecar:retry');

  test('asks the shell to start its daemon again, then connects', async () => {
    const page = await exitedDaemon({ state: 'running', reason: 'it answers', exit_code: null });
    suite.daemon.set({ down: false });
    await page.getByRole('button', { name: 'Retry Connection' }).click();
    await heading(page, 'Dashboard').waitFor();
    expect(retryCalls()).toHaveLength(1);
  });

  test("a daemon that ends again shows the shell's new reason", async () => {
    const page = await exitedDaemon({ state: 'exited', reason: 'still locked', exit_code: 3 });
    await page.getByRole('button', { name: 'Retry Connection' }).click();
    await page.getByText('The backup daemon exited (exit status 3): still locked').waitFor();
    expect(retryCalls()).toHaveLength(1);
  });

  test('with a shell that cannot restart it, Retry only tries the daemon again', async () => {
    const page = await exitedDaemon(null);
    suite.daemon.set({ down: false });
    await page.getByRole('button', { name: 'Retry Connection' }).click();
    await heading(page, 'Dashboard').waitFor();
    expect(retryCalls()).toHaveLength(1);
  });
});

describe('desktop controls', () => {
  test('background backups: the shell state, turning the service on, and a plain browser', async () => {
    let page = await suite.open('/settings', { desktop: true });
    const control = page.getByTestId('background-service');
    await control.getByText('Backups run only while this window is open.').waitFor();
    const toggle = control.getByRole('switch', {
      name: 'Keep backing up when the window is closed',
    });
    expect(await toggle.getAttribute('aria-checked')).toBe('false');
    await toggle.click();
    await control.getByText(/installed and running/).waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    expect(suite.daemon.bridgeCalls.map((c) => c.command)).toContain('service:enable');
    await suite.session.context.close();

    page = await suite.open('/settings');
    await page
      .getByTestId('background-service')
      .getByText('Only available in the Quillmoor desktop program.')
      .waitFor();
    expect(
      await page
        .getByRole('switch', { name: 'Keep backing up when the window is closed' })
        .isDisabled(),
    ).toBe(true);
  });

  test('an older shell without the service commands says so', async () => {
    delete suite.daemon.state.bridge['service:status'];
    const page = await suite.open('/settings', { desktop: true });
    await page
      .getByTestId('background-service')
      .getByText(/This version of the desktop program cannot do this/)
      .waitFor();
  });

  test('the folder chooser fills the path, and focus returns to the opener', async () => {
    const page = await suite.open('/settings', { desktop: true });
    await heading(page, 'Settings').waitFor();
    const opener = page.getByRole('button', { name: 'Add Path' });
    await opener.click();
    const dialog = page.getByRole('dialog', { name: 'Add Backup Path' });
    await dialog.getByRole('button', { name: 'Choose Folder…' }).click();
    await expect
      .poll(() => dialog.getByLabel('Directory Path').inputValue())
      .toBe('/home/user/Music');
    expect(suite.daemon.bridgeCalls.find((c) => c.command === 'dialog:open').args).toMatchObject({
      directory: true,
    });
    await page.keyboard.press('Escape');
    expect(await opener.evaluate((node) => node === document.activeElement)).toBe(true);
  });
});
