// Every screen and its main dialogs in light and dark appearance, saved under
// e2e/artifacts/ as screen-<name>-<scheme>.png for people to look at.
import { describe, test } from 'vitest';
import { HOUR, ago, browserSuite, heading } from './session.mjs';
import { screenshot } from './browser.mjs';

const suite = browserSuite();

const JOBS = [
  {
    id: 'job-run-7f3a9c21',
    type: 'backup',
    status: 'running',
    progress: 42,
    created_at: ago(90_000),
    started_at: ago(90_000),
    paths: ['/home/user/Documents', '/home/user/Pictures'],
  },
  {
    id: 'job-done-1c2b3a4d',
    type: 'backup',
    status: 'completed',
    progress: 100,
    created_at: ago(3 * HOUR),
    started_at: ago(3 * HOUR),
    completed_at: ago(2.9 * HOUR),
    metadata: { files_new: 12, files_changed: 3, bytes_added: 52_428_800 },
  },
  {
    id: 'job-fail-9e8d7c6b',
    type: 'restore',
    status: 'failed',
    progress: 30,
    created_at: ago(5 * HOUR),
    started_at: ago(5 * HOUR),
    completed_at: ago(4.9 * HOUR),
    error: 'target directory /mnt/backup is not writable',
  },
  { id: 'job-cxl-5a4b3c2d', type: 'prune', status: 'cancelled', created_at: ago(6 * HOUR) },
];

// From the top, so the fixed sidebar sits where it does in the window. A dialog
// covers the window, so the window is all there is to see of it.
async function shot(page, name, scheme, { dialog = false } = {}) {
  if (!dialog) await page.evaluate(() => window.scrollTo(0, 0));
  await screenshot(page, `screen-${name}-${scheme}`, {
    animations: 'disabled',
    fullPage: !dialog,
  });
}

async function visit(page, label, title) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: label }).click();
  await heading(page, title).waitFor();
}

describe.each(['light', 'dark'])('%s appearance', (scheme) => {
  test('first-run setup', async () => {
    suite.daemon.set({ registered: false });
    const page = await suite.open('/setup', { colorScheme: scheme });
    await page.getByText('Welcome to Quillmoor').waitFor();
    await shot(page, 'setup', scheme);
  });

  test('the main screens and their dialogs', async () => {
    suite.daemon.set({
      jobs: JOBS,
      paths: [
        ...suite.daemon.state.paths,
        {
          path: '/media/usb/archive',
          exists: false,
          access_error: 'stat /media/usb/archive: no such file or directory',
        },
      ],
      schedules: {
        ...suite.daemon.state.schedules,
        'weekly-check': { type: 'check', interval: '168h', enabled: false },
      },
    });
    const page = await suite.open('/', { colorScheme: scheme });
    await heading(page, 'Dashboard').waitFor();
    await page.getByRole('list', { name: 'Recent jobs' }).waitFor();
    await shot(page, 'dashboard', scheme);

    await visit(page, 'Backup', 'Backup');
    await page.getByText('Backing up files...').waitFor();
    await shot(page, 'backup', scheme);

    await visit(page, 'Restore', 'Restore');
    await page.getByRole('button', { name: /^Restore snapshot/ }).click();
    await page.getByRole('dialog', { name: 'Restore Snapshot' }).waitFor();
    await shot(page, 'restore-dialog', scheme, { dialog: true });
    await page.keyboard.press('Escape');
    await shot(page, 'restore', scheme);

    await visit(page, 'Snapshots', 'Snapshots');
    await page.locator('[data-snapshot]').first().waitFor();
    await shot(page, 'snapshots', scheme);
    await page.getByRole('button', { name: 'View details' }).click();
    await page.getByRole('dialog', { name: 'Snapshot Details' }).waitFor();
    await shot(page, 'snapshot-details', scheme, { dialog: true });
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Delete snapshot' }).click();
    await page.getByRole('dialog', { name: 'Delete Snapshot' }).waitFor();
    await shot(page, 'snapshot-delete', scheme, { dialog: true });
    await page.keyboard.press('Escape');

    await visit(page, 'Jobs', 'Jobs');
    await page.locator('[data-job]').first().waitFor();
    await shot(page, 'jobs', scheme);
    await page
      .locator('[data-job="job-done-1c2b3a4d"]')
      .getByRole('button', { name: 'Details' })
      .click();
    await page.getByRole('dialog', { name: 'Job Details' }).getByText('Metadata').waitFor();
    await shot(page, 'job-details', scheme, { dialog: true });
    await page.keyboard.press('Escape');

    await visit(page, 'Account', 'Account');
    await page.getByRole('button', { name: /Card → LTC/ }).click();
    await page.getByRole('button', { name: 'Continue to card payment' }).click();
    await page.getByTestId('payment-intent').waitFor();
    await shot(page, 'account', scheme);

    await visit(page, 'Settings', 'Settings');
    await page.getByText('weekly-check').waitFor();
    await shot(page, 'settings', scheme);
    await page.getByRole('button', { name: 'New Schedule' }).click();
    await page.getByRole('dialog', { name: 'Create Schedule' }).waitFor();
    await shot(page, 'schedule-dialog', scheme, { dialog: true });
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Edit', exact: true }).click();
    await page.getByRole('dialog', { name: 'Edit Configuration' }).waitFor();
    await shot(page, 'config-dialog', scheme, { dialog: true });
  });

  test('a narrow window', async () => {
    suite.daemon.set({ jobs: JOBS });
    const page = await suite.open('/jobs', { colorScheme: scheme, width: 420, height: 860 });
    await page.locator('[data-job]').first().waitFor();
    await shot(page, 'jobs-narrow', scheme);
    await page.goto(`${suite.daemon.url}/account`);
    await heading(page, 'Account').waitFor();
    await shot(page, 'account-narrow', scheme);
  });
});
