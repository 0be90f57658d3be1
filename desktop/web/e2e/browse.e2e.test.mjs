// Looking inside snapshots: the restore dialog's file browser (walked by keyboard), restoring
// ticked items to a folder or in place, and comparing a snapshot with the one before it.
import { describe, expect, test } from 'vitest';
import { sampleDiff } from './samples.mjs';
import { HOUR, ago, browserSuite, heading, toastTexts } from './session.mjs';

const suite = browserSuite();

const NEWER = {
  id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90',
  time: ago(2 * HOUR),
  hostname: 'workstation',
  paths: ['/home/user/Documents', '/home/user/Pictures'],
  size: 786_432_000,
};
const OLDER = { ...NEWER, id: '0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c', time: ago(30 * HOUR) };

/** Moves focus to a control and works it with a key, as a keyboard user does. */
async function press(locator, key = 'Enter') {
  await locator.focus();
  await locator.press(key);
}

describe('restore dialog file browser', () => {
  test('walks folders with breadcrumbs, ticks items by keyboard and says where they land', async () => {
    const page = await suite.open('/restore', { clock: true });
    await heading(page, 'Restore').waitFor();
    await press(page.getByRole('button', { name: 'Restore snapshot a1b2c3d4' }));
    const dialog = page.getByRole('dialog', { name: 'Restore Snapshot' });
    await press(dialog.getByRole('button', { name: 'Choose files and folders' }));

    const crumbs = dialog.getByRole('navigation', { name: 'Folder path' });
    await press(dialog.getByRole('button', { name: 'Open folder home' }));
    await press(dialog.getByRole('button', { name: 'Open folder user' }));
    await press(dialog.getByRole('button', { name: 'Open folder Documents' }));
    await crumbs.getByText('Documents').waitFor();
    const notes = dialog.getByRole('row', { name: /notes\.txt/ });
    await notes.getByText('1.5 KB').waitFor();
    await press(dialog.getByRole('checkbox', { name: 'Select notes.txt' }), 'Space');
    await dialog.getByText('1 item selected').waitFor();

    await press(crumbs.getByRole('button', { name: 'user' }));
    await press(dialog.getByRole('checkbox', { name: 'Select Pictures' }), 'Space');
    await dialog.getByText('2 items selected').waitFor();
    // Inside a ticked folder every item counts as ticked.
    await press(dialog.getByRole('button', { name: 'Open folder Pictures' }));
    expect(await dialog.getByRole('checkbox', { name: 'Select cat.jpg' }).isChecked()).toBe(true);
    expect(await dialog.getByRole('checkbox', { name: 'Select cat.jpg' }).isDisabled()).toBe(true);

    await dialog.getByLabel('Restore to Directory').fill('/tmp/restored/');
    await dialog.getByText('/tmp/restored/home/user/Documents/notes.txt').waitFor();
    await press(dialog.getByRole('button', { name: 'Start Restore' }));
    await dialog.waitFor({ state: 'detached' });
    expect(suite.requests('POST', '/restore/start')[0].body).toEqual({
      snapshot_id: NEWER.id,
      target: '/tmp/restored/',
      paths: ['/home/user/Documents/notes.txt', '/home/user/Pictures'],
    });

    await page.clock.fastForward(2_000);
    await page.getByText('Restore completed successfully!').waitFor();
    await page
      .getByText(
        'Restored to: /tmp/restored/home/user/Documents/notes.txt, /tmp/restored/home/user/Pictures',
      )
      .waitFor();
  });

  test('restoring to the original location warns about overwriting and sends "/"', async () => {
    const page = await suite.open('/restore');
    await page.getByRole('button', { name: 'Restore snapshot a1b2c3d4' }).click();
    const dialog = page.getByRole('dialog', { name: 'Restore Snapshot' });
    await dialog.getByRole('button', { name: 'Choose files and folders' }).click();
    await dialog.getByRole('checkbox', { name: 'Select home' }).check();
    await dialog.getByRole('radio', { name: 'Original location' }).check();
    await dialog.getByText('Files at their original location will be overwritten.').waitFor();
    expect(await dialog.getByLabel('Restore to Directory').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Start Restore' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(suite.requests('POST', '/restore/start')[0].body).toEqual({
      snapshot_id: NEWER.id,
      target: '/',
      paths: ['/home'],
    });
  });

  test('a daemon without the endpoint is reported, and the whole snapshot still restores', async () => {
    suite.daemon.set({ browseSupported: false });
    const page = await suite.open('/restore');
    await page.getByRole('button', { name: 'Restore snapshot a1b2c3d4' }).click();
    const dialog = page.getByRole('dialog', { name: 'Restore Snapshot' });
    await dialog.getByRole('button', { name: 'Choose files and folders' }).click();
    await dialog.getByText('Browsing snapshots is not supported by this daemon').waitFor();
    await dialog.getByLabel('Restore to Directory').fill('/tmp/all');
    await dialog.getByRole('button', { name: 'Start Restore' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(suite.requests('POST', '/restore/start')[0].body).toEqual({
      snapshot_id: NEWER.id,
      target: '/tmp/all',
    });
  });
});

describe('snapshots screen', () => {
  test('Browse opens the snapshot and restores what was ticked', async () => {
    const page = await suite.open('/snapshots');
    await page.getByRole('button', { name: 'Browse' }).click();
    const browser = page.getByRole('dialog', { name: 'Browse snapshot a1b2c3d4' });
    await browser.getByRole('button', { name: 'Open folder home' }).click();
    await browser.getByRole('button', { name: 'Open folder user' }).click();
    await browser.getByRole('checkbox', { name: 'Select Documents' }).check();
    await browser.getByRole('button', { name: 'Restore selected…' }).click();
    const restore = page.getByRole('dialog', { name: 'Restore Snapshot' });
    await restore.getByText('1 selected item').waitFor();
    await restore.getByLabel('Restore to Directory').fill('/srv/back');
    await restore.getByRole('button', { name: 'Start Restore' }).click();
    await expect.poll(() => toastTexts(page)).toContain('Restore started');
    expect(await toastTexts(page)).toContain('Restoring to /srv/back/home/user/Documents');
    expect(suite.requests('POST', '/restore/start')[0].body.paths).toEqual([
      '/home/user/Documents',
    ]);
  });

  test('Compare with previous lists what was added, removed and changed', async () => {
    suite.daemon.set({
      snapshots: [NEWER, OLDER],
      snapshotDiffs: { [`${OLDER.id}..${NEWER.id}`]: sampleDiff(OLDER.id, NEWER.id) },
    });
    const page = await suite.open('/snapshots');
    const older = page.locator(`[data-snapshot="${OLDER.id}"]`);
    expect(await older.getByRole('button', { name: 'Compare with previous' }).isDisabled()).toBe(
      true,
    );
    await press(
      page
        .locator(`[data-snapshot="${NEWER.id}"]`)
        .getByRole('button', { name: 'Compare with previous' }),
    );
    const dialog = page.getByRole('dialog', { name: 'Compare with previous' });
    await dialog.getByText('1 added (2 MB), 1 removed (10 B), 1 changed').waitFor();
    await dialog
      .getByRole('region', { name: 'Added (1)' })
      .getByText('/home/user/Documents/report.pdf')
      .waitFor();
    await dialog
      .getByRole('region', { name: 'Removed (1)' })
      .getByText('/home/user/old.txt')
      .waitFor();
    await dialog
      .getByRole('region', { name: 'Changed (1)' })
      .getByText('/home/user/Documents/notes.txt')
      .waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });
});
