// axe-core over every screen and the main dialogs, in light and dark: any
// violation (WCAG 2 A/AA, colour contrast included) fails the test and names
// the rule, the element and the colours axe measured.
import { createRequire } from 'node:module';
import { describe, expect, test } from 'vitest';
import { HOUR, ago, browserSuite, heading } from './session.mjs';

const suite = browserSuite();
const AXE_PATH = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const JOBS = [
  {
    id: 'job-run-7f3a9c21',
    type: 'backup',
    status: 'running',
    progress: 42,
    created_at: ago(90_000),
    started_at: ago(90_000),
    paths: ['/home/user/Documents'],
  },
  {
    id: 'job-done-1c2b3a4d',
    type: 'backup',
    status: 'completed',
    progress: 100,
    created_at: ago(3 * HOUR),
    started_at: ago(3 * HOUR),
    completed_at: ago(2.9 * HOUR),
    metadata: {
      snapshot_id: 'a1b2c3d4e5f6',
      files_new: 12,
      files_changed: 3,
      data_added: 52_428_800,
    },
  },
  {
    id: 'job-fail-9e8d7c6b',
    type: 'backup',
    status: 'failed',
    created_at: ago(HOUR),
    completed_at: ago(HOUR),
    error: 'path does not exist: /home/user/Moved',
    metadata: { schedule: 'nightly', trigger: 'schedule' },
  },
  { id: 'job-cxl-5a4b3c2d', type: 'prune', status: 'cancelled', created_at: ago(6 * HOUR) },
];

/** Runs axe on the page as it stands and returns the violations in words. */
async function violations(page) {
  await page.addScriptTag({ path: AXE_PATH });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: {
        type: 'tag',
        values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'],
      },
      // Only the failures are read; axe then spares the detail of what passed.
      resultTypes: ['violations'],
    });
    return result.violations.map((violation) => ({
      rule: violation.id,
      nodes: violation.nodes.map((node) => `${node.target.join(' ')} — ${node.failureSummary}`),
    }));
  });
  return found;
}

const NEWER = {
  id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90',
  time: ago(2 * HOUR),
  hostname: 'workstation',
  paths: [
    '/home/user/Documents',
    '/home/user/Pictures/Holidays/2026/a folder with a rather long name for a card/and more',
  ],
  tags: { scheduled: 'true' },
  size: 786_432_000,
};
const OLDER = {
  id: 'ffee0011aabbccdd0011223344556677',
  time: ago(30 * HOUR),
  hostname: 'laptop',
  paths: ['/home/user/Documents'],
  size: 0,
};

/** Opens a dialog with the button named `opener` on the screen titled `title`. */
const dialogOn = (title, opener, dialog, within) => async (page) => {
  await heading(page, title).waitFor();
  const scope = within ? page.locator(within) : page;
  await scope.getByRole('button', { name: opener }).first().click();
  await page.getByRole('dialog', { name: dialog }).waitFor();
};

// [name, path, what to do before checking, page options]
const SCREENS = [
  ['dashboard', '/', (page) => heading(page, 'Dashboard').waitFor()],
  ['backup', '/backup', (page) => heading(page, 'Backup').waitFor()],
  ['restore', '/restore', (page) => heading(page, 'Restore').waitFor()],
  ['snapshots', '/snapshots', (page) => heading(page, 'Snapshots').waitFor()],
  ['jobs', '/jobs', (page) => heading(page, 'Jobs').waitFor()],
  ['account', '/account', (page) => heading(page, 'Account').waitFor()],
  ['settings', '/settings', (page) => heading(page, 'Settings').waitFor()],
  [
    'settings in the desktop window',
    '/settings',
    (page) => page.getByTestId('background-service').getByText('Backups run only while').waitFor(),
    { desktop: true },
  ],
  ['demo page', '/demo', (page) => heading(page, 'Demo daemon').waitFor()],
  [
    'job details',
    '/jobs',
    dialogOn('Jobs', 'Details', 'Job Details', '[data-job="job-done-1c2b3a4d"]'),
  ],
  [
    'cancel job dialog',
    '/jobs',
    dialogOn('Jobs', 'Cancel', 'Cancel Job', '[data-job="job-run-7f3a9c21"]'),
  ],
  ['add path dialog', '/settings', dialogOn('Settings', 'Add Path', 'Add Backup Path')],
  ['schedule dialog', '/settings', dialogOn('Settings', 'New Schedule', 'Create Schedule')],
  [
    'restore dialog with the file browser',
    '/restore',
    async (page) => {
      await dialogOn('Restore', 'Restore snapshot a1b2c3d4', 'Restore Snapshot')(page);
      const dialog = page.getByRole('dialog', { name: 'Restore Snapshot' });
      await dialog.getByRole('button', { name: 'Choose files and folders' }).click();
      await dialog.getByRole('button', { name: 'Open folder home' }).waitFor();
    },
  ],
  ['snapshot details', '/snapshots', dialogOn('Snapshots', 'View details', 'Snapshot Details')],
  ['browse dialog', '/snapshots', dialogOn('Snapshots', 'Browse', 'Browse snapshot a1b2c3d4')],
  [
    'compare dialog',
    '/snapshots',
    async (page) => {
      await dialogOn(
        'Snapshots',
        'Compare with previous',
        'Compare with previous',
        `[data-snapshot="${NEWER.id}"]`,
      )(page);
      await page.getByText('1 added (2 MB), 0 removed (0 B), 1 changed').waitFor();
    },
  ],
  [
    'a toast',
    '/settings',
    async (page) => {
      await heading(page, 'Settings').waitFor();
      await page
        .getByRole('button', { name: /^Run .* now$/ })
        .first()
        .click();
      await page.locator('[data-toast]').first().waitFor();
    },
  ],
];

describe.each(['light', 'dark'])('%s appearance', (colorScheme) => {
  test.each(SCREENS)('%s has no axe violations', async (_name, path, prepare, options = {}) => {
    suite.daemon.set({
      jobs: JOBS,
      snapshots: [NEWER, OLDER],
      snapshotDiffs: {
        [`${OLDER.id}..${NEWER.id}`]: {
          from: OLDER.id,
          to: NEWER.id,
          added: [{ path: '/home/user/Documents/report.pdf', type: 'file', size: 2_097_152 }],
          removed: [],
          changed: [{ path: '/home/user/Documents/notes.txt', type: 'file', size: 1_536 }],
          summary: { added: 1, removed: 0, changed: 1, bytes_added: 2_097_152, bytes_removed: 0 },
        },
      },
      status: {
        ...suite.daemon.state.status,
        simulation: { enabled: true, simulated: ['tor', 'server', 'payments'], note: 'demo' },
        repository: { kind: 'local', location: '/home/user/.local/share/stashwick/repo' },
      },
      paths: [
        ...suite.daemon.state.paths,
        {
          path: '/home/user/Locked',
          exists: true,
          is_dir: true,
          access_error: 'permission denied',
        },
      ],
    });
    const page = await suite.open(path, { colorScheme, bypassCSP: true, ...options });
    await prepare(page);
    expect(await violations(page)).toEqual([]);
  });

  test.each([
    [
      'setup',
      { registered: false },
      (page) => page.getByRole('button', { name: 'Get Started' }).waitFor(),
    ],
    [
      'waiting',
      { down: true },
      (page) => page.getByText('Establishing a private, secure connection…').waitFor(),
    ],
    [
      'setup failure',
      {
        registered: false,
        overrides: { 'POST /account/register': { status: 503, body: { error: 'no circuit' } } },
      },
      async (page) => {
        await page.getByRole('button', { name: 'Get Started' }).click();
        await page.getByText('Setup Failed').waitFor();
      },
    ],
    [
      'account created',
      { registered: false },
      async (page) => {
        await page.getByRole('button', { name: 'Get Started' }).click();
        await page.getByRole('heading', { name: 'Account Created!' }).waitFor();
        await page.getByTestId('key-file').getByRole('button', { name: 'Save a copy…' }).waitFor();
      },
    ],
  ])('the %s screen has no axe violations', async (_name, state, prepare) => {
    suite.daemon.set(state);
    const page = await suite.open('/', { colorScheme, bypassCSP: true, desktop: true });
    await prepare(page);
    expect(await violations(page)).toEqual([]);
  });

  test('the connection error screen has no axe violations', async () => {
    const page = await suite.open('/', { colorScheme, bypassCSP: true });
    await heading(page, 'Dashboard').waitFor();
    suite.daemon.set({ down: true });
    await page.locator('#main-sidebar').getByRole('button', { name: 'Refresh' }).click();
    await page.getByRole('heading', { name: 'Connection Error' }).waitFor();
    expect(await violations(page)).toEqual([]);
  });
});
