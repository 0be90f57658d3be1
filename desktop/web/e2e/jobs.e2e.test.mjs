// Filtering jobs, following one in its details, and cancelling one.
import { describe, expect, test } from 'vitest';
import { HOUR, ago, browserSuite, heading, toastTexts } from './session.mjs';

const suite = browserSuite();

const JOBS = () => [
  {
    id: 'job-running-1',
    type: 'backup',
    status: 'running',
    progress: 20,
    created_at: ago(60_000),
    started_at: ago(60_000),
    paths: ['/home/user/Documents'],
  },
  {
    id: 'job-failed-1',
    type: 'restore',
    status: 'failed',
    created_at: ago(2 * HOUR),
    started_at: ago(2 * HOUR),
    completed_at: ago(HOUR),
    error: 'target directory is not writable',
  },
  {
    id: 'job-done-1',
    type: 'prune',
    status: 'completed',
    created_at: ago(3 * HOUR),
    completed_at: ago(3 * HOUR),
    metadata: { schedule: 'weekly prune', trigger: 'schedule' },
  },
];

describe('jobs screen', () => {
  test('filters by status and reloads every 2 s only while an active job is listed', async () => {
    suite.daemon.set({ jobs: JOBS() });
    const page = await suite.open('/jobs', { clock: true });
    await heading(page, 'Jobs').waitFor();
    expect(await page.locator('[data-job]').count()).toBe(3);
    await page.locator('[data-job="job-done-1"]').getByText('Scheduled · weekly prune').waitFor();
    const listed = () => suite.requests('GET', '/jobs');
    const count = listed().length;
    await page.clock.fastForward(2_000);
    await expect.poll(() => listed().length).toBe(count + 1);

    await page.getByRole('button', { name: 'Failed', exact: true }).click();
    await page.locator('[data-job="job-failed-1"]').waitFor();
    expect(await page.locator('[data-job]').count()).toBe(1);
    expect(listed().at(-1).query).toBe('status=failed');
    await page.getByText('target directory is not writable').waitFor();
    const afterFilter = listed().length;
    await page.clock.fastForward(10_000);
    expect(listed().length).toBe(afterFilter);

    await page.getByRole('button', { name: 'Pending', exact: true }).click();
    await page.getByText('No pending jobs found.').waitFor();
  });

  test('follows a job in its details and cancels a running job after confirming', async () => {
    suite.daemon.set({
      jobs: JOBS(),
      jobSequences: { 'job-running-1': [{ progress: 45 }, { progress: 80 }] },
    });
    const page = await suite.open('/jobs', { clock: true });
    const running = page.locator('[data-job="job-running-1"]');
    await running.getByRole('button', { name: 'Details' }).click();
    const details = page.getByRole('dialog', { name: 'Job Details' });
    await details.getByText('Backup Job').waitFor();
    await page.clock.fastForward(1_000);
    await details.getByText('45% complete').waitFor();
    await running.getByText('45%', { exact: true }).waitFor();

    await details.getByRole('button', { name: 'Cancel Job' }).click();
    const confirm = page.getByRole('dialog', { name: 'Cancel Job' });
    await confirm.getByRole('button', { name: 'Keep Running' }).click();
    expect(suite.daemon.count('POST', '/jobs/job-running-1/cancel')).toBe(0);

    await running.getByRole('button', { name: 'Cancel' }).click();
    await confirm.getByRole('button', { name: 'Cancel Job' }).click();
    await expect.poll(() => toastTexts(page)).toContain('Job cancelled');
    expect(suite.daemon.count('POST', '/jobs/job-running-1/cancel')).toBe(1);
    await running.getByText('cancelled', { exact: true }).waitFor();
    expect(await running.getByRole('button', { name: 'Cancel' }).count()).toBe(0);
  });
});
