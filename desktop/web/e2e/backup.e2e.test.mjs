// Starting and following a backup, and managing the paths it covers.
import { describe, expect, test } from 'vitest';
import { browserSuite, heading, toastTexts } from './session.mjs';

const suite = browserSuite();

const PATHS = [
  { path: '/home/user/Documents', exists: true, is_dir: true },
  { path: '/media/usb/gone', exists: false, access_error: 'stat /media/usb/gone: no such file' },
  { path: '/home/user/notes.txt', exists: true, is_dir: false },
];

async function startBackup(page) {
  await heading(page, 'Backup').waitFor();
  await page.getByText('3 paths configured').waitFor();
  await page.getByRole('button', { name: 'Start Backup' }).click();
  await page.getByText('Backing up files...').waitFor();
  const [start] = suite.requests('POST', '/backup/start');
  expect(start.body).toEqual({ paths: ['/home/user/Documents', '/home/user/notes.txt'] });
  return suite.daemon.state.jobs[0].id;
}

describe('backup screen', () => {
  test('starts a backup of the existing paths and follows it to completion', async () => {
    suite.daemon.set({ paths: PATHS });
    const page = await suite.open('/backup', { clock: true });
    const id = await startBackup(page);
    expect(await toastTexts(page)).toContain('Backup started');

    for (const [polls, text] of [
      [1, '25% complete'],
      [2, '75% complete'],
    ]) {
      await page.clock.fastForward(1_000);
      await expect.poll(() => suite.daemon.count('GET', `/jobs/${id}`)).toBe(polls);
      await page.getByText(text).waitFor();
    }
    await page.clock.fastForward(1_000);
    await page.getByText('Backup completed successfully!').waitFor();
    await page.getByText('Backing up files...').waitFor({ state: 'detached' });
    expect(await page.getByRole('button', { name: 'Start Backup' }).isEnabled()).toBe(true);

    await page.clock.fastForward(5_000);
    expect(suite.daemon.count('GET', `/jobs/${id}`)).toBe(3);
  });

  test('follows a backup to its failure and shows the daemon error', async () => {
    suite.daemon.set({
      paths: PATHS,
      nextBackupSequence: [
        { status: 'running', progress: 40 },
        { status: 'failed', progress: 40, error: 'repository: disk quota exceeded' },
      ],
    });
    const page = await suite.open('/backup', { clock: true });
    await startBackup(page);
    await page.clock.fastForward(1_000);
    await page.getByText('40% complete').waitFor();
    await page.clock.fastForward(1_000);
    await page
      .locator('[data-toast="error"]', { hasText: 'repository: disk quota exceeded' })
      .waitFor();
    await page.getByText('Backing up files...').waitFor({ state: 'detached' });
  });

  test('picks up a running backup on entering and cancels it', async () => {
    suite.daemon.set({
      jobs: [
        {
          id: 'cli-job',
          type: 'backup',
          status: 'running',
          progress: 60,
          started_at: new Date().toISOString(),
        },
      ],
    });
    const page = await suite.open('/backup');
    await page.getByText('60% complete').waitFor();
    await page.getByRole('main').getByRole('button', { name: 'Cancel' }).click();
    await page.locator('[data-toast="warning"]', { hasText: 'Backup cancelled' }).waitFor();
    expect(suite.daemon.count('POST', '/jobs/cli-job/cancel')).toBe(1);
    expect(suite.daemon.state.jobs[0].status).toBe('cancelled');
  });
});

describe('backup paths card (settings)', () => {
  test('adds a trimmed path, shows a refusal, and removes a path', async () => {
    const page = await suite.open('/settings');
    await heading(page, 'Settings').waitFor();
    const card = page.locator('section', {
      has: page.getByRole('heading', { name: 'Backup Paths' }),
    });

    await card.getByRole('button', { name: 'Add Path' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Backup Path' });
    await dialog.getByLabel('Directory Path').fill('   /srv/photos   ');
    await dialog.getByRole('button', { name: 'Add Path' }).click();
    await page.getByText('Path added successfully').waitFor();
    expect(suite.requests('POST', '/paths').at(-1).body).toEqual({ path: '/srv/photos' });
    await card.getByText('/srv/photos').waitFor();

    await card.getByRole('button', { name: 'Add Path' }).click();
    await dialog.getByLabel('Directory Path').fill('relative/dir');
    await dialog.getByRole('button', { name: 'Add Path' }).click();
    await page.getByRole('main').getByText('path must be absolute').waitFor();
    expect(await dialog.isVisible()).toBe(true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await card.getByRole('button', { name: 'Remove path /home/user/Pictures' }).click();
    await page.getByText('Path removed').waitFor();
    await card.getByText('/home/user/Pictures').waitFor({ state: 'detached' });
    expect(suite.daemon.state.paths.map((entry) => entry.path)).toEqual([
      '/home/user/Documents',
      '/srv/photos',
    ]);
  });
});
