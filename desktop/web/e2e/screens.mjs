// Every screen and its main dialogs, each as the path to open and the steps that bring it
// up, on one sample of daemon state: the accessibility test runs axe over each, the
// screenshots take a picture of each.
import { HOUR, JOBS, ago, sampleDiff } from './samples.mjs';
import { heading } from './session.mjs';

export const NEWER = {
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
export const OLDER = {
  id: 'ffee0011aabbccdd0011223344556677',
  time: ago(30 * HOUR),
  hostname: 'laptop',
  paths: ['/home/user/Documents'],
  size: 0,
};

/** The daemon's state for the screens: the fake daemon's `defaults` and more of everything. */
export const screenState = (defaults) => ({
  jobs: JOBS,
  snapshots: [NEWER, OLDER],
  snapshotDiffs: { [`${OLDER.id}..${NEWER.id}`]: sampleDiff(OLDER.id, NEWER.id) },
  status: {
    ...defaults.status,
    simulation: { enabled: true, simulated: ['tor', 'server', 'payments'], note: 'demo' },
    repository: { kind: 'local', location: '/home/user/.local/share/stashwick/repo' },
  },
  paths: [
    ...defaults.paths,
    { path: '/home/user/Locked', exists: true, is_dir: true, access_error: 'permission denied' },
    {
      path: '/media/usb/archive',
      exists: false,
      access_error: 'stat /media/usb/archive: no such file or directory',
    },
  ],
  schedules: {
    ...defaults.schedules,
    'weekly-check': { type: 'check', interval: '168h', enabled: false },
  },
});

/** Opens a dialog with the button named `opener` on the screen titled `title`. */
export const dialogOn = (title, opener, dialog, within) => async (page) => {
  await heading(page, title).waitFor();
  const scope = within ? page.locator(within) : page;
  await scope.getByRole('button', { name: opener }).first().click();
  await page.getByRole('dialog', { name: dialog }).waitFor();
};

/** A screen once its heading and the given text (or element) are there. */
const screen = (title, text) => async (page) => {
  await heading(page, title).waitFor();
  if (typeof text === 'string') await page.getByText(text).first().waitFor();
  else if (text) await text(page).first().waitFor();
};

const NARROW = { width: 420, height: 860 };

// [name, path, what to do before looking, page options]
export const SCREENS = [
  [
    'dashboard',
    '/',
    screen('Dashboard', (page) => page.getByRole('list', { name: 'Recent jobs' })),
  ],
  ['backup', '/backup', screen('Backup', 'Backing up files...')],
  ['restore', '/restore', screen('Restore')],
  ['snapshots', '/snapshots', screen('Snapshots', (page) => page.locator('[data-snapshot]'))],
  ['jobs', '/jobs', screen('Jobs', (page) => page.locator('[data-job]'))],
  ['account', '/account', screen('Account')],
  ['settings', '/settings', screen('Settings', 'weekly-check')],
  [
    'settings in the desktop window',
    '/settings',
    (page) => page.getByTestId('background-service').getByText('Backups run only while').waitFor(),
    { desktop: true },
  ],
  ['demo page', '/demo', screen('Demo daemon')],
  [
    'job details',
    '/jobs',
    async (page) => {
      await dialogOn('Jobs', 'Details', 'Job Details', '[data-job="job-done-1c2b3a4d"]')(page);
      await page.getByRole('dialog', { name: 'Job Details' }).getByText('Metadata').waitFor();
    },
  ],
  [
    'cancel job dialog',
    '/jobs',
    dialogOn('Jobs', 'Cancel', 'Cancel Job', '[data-job="job-run-7f3a9c21"]'),
  ],
  ['add path dialog', '/settings', dialogOn('Settings', 'Add Path', 'Add Backup Path')],
  ['schedule dialog', '/settings', dialogOn('Settings', 'New Schedule', 'Create Schedule')],
  ['configuration dialog', '/settings', dialogOn('Settings', /^Edit$/, 'Edit Configuration')],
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
  [
    'delete snapshot dialog',
    '/snapshots',
    dialogOn('Snapshots', 'Delete snapshot', 'Delete Snapshot'),
  ],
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
      await page.getByText('1 added (2 MB), 1 removed (10 B), 1 changed').waitFor();
    },
  ],
  [
    'card payment',
    '/account',
    async (page) => {
      await heading(page, 'Account').waitFor();
      await page.getByRole('button', { name: /Card → LTC/ }).click();
      await page.getByRole('button', { name: 'Continue to card payment' }).click();
      await page.getByTestId('payment-intent').waitFor();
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
  [
    'jobs in a narrow window',
    '/jobs',
    screen('Jobs', (page) => page.locator('[data-job]')),
    NARROW,
  ],
  ['account in a narrow window', '/account', screen('Account'), NARROW],
];

// The screens before the main layout, each on a state of its own: [name, state, what to do
// before looking]. They open at "/" in the desktop window.
export const START_SCREENS = [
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
];
