// Restoring a snapshot and following it; browsing, restoring and deleting snapshots.
import { describe, expect, test } from 'vitest';
import { sampleSnapshot } from './samples.mjs';
import { HOUR, ago, browserSuite, heading, toastTexts } from './session.mjs';

const suite = browserSuite();

const SNAPSHOTS = [
  sampleSnapshot(),
  {
    id: 'ffee0011aabbccdd0011223344556677',
    time: ago(30 * HOUR),
    hostname: 'laptop',
    paths: ['/home/user/Music'],
    size: 0,
  },
];

describe('restore screen', () => {
  test('restores a snapshot to a directory and follows the restore to completion', async () => {
    suite.daemon.set({ snapshots: SNAPSHOTS });
    const page = await suite.open('/restore', { clock: true });
    await heading(page, 'Restore').waitFor();
    await page.getByRole('button', { name: 'Restore snapshot a1b2c3d4' }).click();
    const dialog = page.getByRole('dialog', { name: 'Restore Snapshot' });
    await dialog.getByText('2 path(s)').waitFor();
    expect(await dialog.getByRole('button', { name: 'Start Restore' }).isDisabled()).toBe(true);
    await dialog.getByLabel('Restore to Directory').fill('  /home/user/restored  ');
    await dialog.getByRole('button', { name: 'Start Restore' }).click();
    await dialog.waitFor({ state: 'detached' });

    expect(suite.requests('POST', '/restore/start')[0].body).toEqual({
      snapshot_id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90',
      target: '/home/user/restored',
    });
    await page.getByText('Restoring files...').waitFor();
    expect(await page.getByRole('button', { name: 'Restore snapshot ffee0011' }).isDisabled()).toBe(
      true,
    );

    await page.clock.fastForward(1_000);
    await page.getByText('50% complete').waitFor();
    await page.clock.fastForward(1_000);
    await page.getByText('Restore completed successfully!').waitFor();
    expect(await page.getByRole('button', { name: 'Restore snapshot ffee0011' }).isEnabled()).toBe(
      true,
    );
  });
});

describe('snapshots screen', () => {
  test('shows details, restores from them, and deletes a snapshot after confirming', async () => {
    suite.daemon.set({ snapshots: SNAPSHOTS });
    const page = await suite.open('/snapshots');
    await page.getByText('Browse your backup history (2 snapshots)').waitFor();
    const first = page.locator('[data-snapshot^="a1b2c3d4"]');
    await first.getByText('scheduled', { exact: true }).waitFor();
    await first.getByText('750 MB').waitFor();

    await first.getByRole('button', { name: 'View details' }).click();
    const details = page.getByRole('dialog', { name: 'Snapshot Details' });
    await details.getByText('a1b2c3d4e5f60718293a4b5c6d7e8f90').waitFor();
    await details.getByText('scheduled: true').waitFor();
    await details.getByRole('button', { name: 'Restore' }).click();
    const restore = page.getByRole('dialog', { name: 'Restore Snapshot' });
    await restore.getByLabel('Restore to Directory').fill('/tmp/restore-here');
    await restore.getByRole('button', { name: 'Start Restore' }).click();
    await expect.poll(() => toastTexts(page)).toContain('Restore started');
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(suite.requests('POST', '/restore/start')[0].body.target).toBe('/tmp/restore-here');

    const second = page.locator('[data-snapshot^="ffee0011"]');
    await second.getByRole('button', { name: 'Delete snapshot' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete Snapshot' });
    await confirm.getByText('Are you sure you want to delete snapshot ffee0011?').waitFor();
    await confirm.getByRole('button', { name: 'Delete Snapshot' }).click();
    await page.getByText('Browse your backup history (1 snapshot)').waitFor();
    expect(suite.daemon.count('DELETE', '/snapshots/ffee0011aabbccdd0011223344556677')).toBe(1);
    expect(await toastTexts(page)).toContain('Snapshot deleted');
  });

  test('a long path is shortened with its whole text as tooltip; the date and buttons stay right', async () => {
    const long = `/home/user/${'a-folder-with-a-long-name/'.repeat(8)}photos`;
    suite.daemon.set({ snapshots: [{ ...SNAPSHOTS[1], paths: [long, '/home/user/Music'] }] });
    const page = await suite.open('/snapshots', { width: 900, height: 600 });
    const card = page.locator('[data-snapshot^="ffee0011"]');
    const path = card.getByTitle(long);
    expect(await path.textContent()).toBe(long);
    const [cardBox, pathBox, factsBox] = await Promise.all(
      [card, path, card.getByTestId('snapshot-facts')].map((l) => l.boundingBox()),
    );
    // One line tall, beside (not above) the facts, which end at the card's right edge.
    expect(pathBox.height).toBeLessThan(30);
    expect(pathBox.x + pathBox.width).toBeLessThanOrEqual(factsBox.x);
    expect(factsBox.y).toBe(cardBox.y);
    expect(Math.round(factsBox.x + factsBox.width)).toBe(Math.round(cardBox.x + cardBox.width));
  });

  test('the last snapshot deleted leaves the empty state', async () => {
    suite.daemon.set({ snapshots: SNAPSHOTS.slice(1) });
    const page = await suite.open('/snapshots');
    await page.getByRole('button', { name: 'Delete snapshot' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete Snapshot' }).click();
    await page.getByText('No Snapshots Yet').waitFor();
    await page.getByText('Browse your backup history (0 snapshots)').waitFor();
  });
});
