// The dashboard against the fake daemon: what it shows and how its poll lives.
import { describe, expect, test } from 'vitest';
import { HOUR, ago, browserSuite, heading, toastTexts } from './session.mjs';

const suite = browserSuite();

const JOBS = [
  { id: 'b-run', type: 'backup', status: 'running', progress: 40, started_at: ago(120_000) },
  { id: 'x-cxl', type: 'restore', status: 'cancelled', created_at: ago(HOUR) },
  {
    id: 'b-done',
    type: 'backup',
    status: 'completed',
    created_at: ago(3 * HOUR),
    completed_at: ago(2 * HOUR),
  },
  { id: 'r-fail', type: 'restore', status: 'failed', created_at: ago(5 * HOUR), error: 'x' },
];

describe('dashboard', () => {
  test('shows the daemon state and polls jobs every 5 s only while shown', async () => {
    suite.daemon.set({ jobs: JOBS });
    const page = await suite.open('/', { clock: true });
    await heading(page, 'Dashboard').waitFor();
    const main = page.getByRole('main');
    await main.getByText('Active Operations').waitFor();
    await main.getByText('Started 2 minutes ago').waitFor();
    expect(
      await page.getByRole('list', { name: 'Recent jobs' }).getByRole('listitem').count(),
    ).toBe(2);
    await main.getByText('S3 via Tor').waitFor();
    await main.getByText('1.15 GB').waitFor();
    expect(await main.getByText('Low Credits').count()).toBe(0);

    // The dashboard lists every job; the layout's watch for failures asks for failed ones only.
    const dashboardPolls = () =>
      suite.requests('GET', '/jobs').filter((r) => r.query === '').length;
    await expect.poll(dashboardPolls).toBe(1);
    await page.clock.fastForward(5_000);
    await expect.poll(dashboardPolls).toBe(2);

    await page
      .getByRole('navigation', { name: 'Main' })
      .getByRole('link', { name: 'Account' })
      .click();
    await heading(page, 'Account').waitFor();
    await page.clock.fastForward(20_000);
    expect(dashboardPolls()).toBe(2);
  });

  test('warns about low credits and reports a refresh', async () => {
    suite.daemon.set({
      account: { ...suite.daemon.state.account, credits_remaining: 0.5 },
      torStatus: { connected: true, bootstrap_pct: 80, circuit_count: 1 },
    });
    const page = await suite.open('/');
    const main = page.getByRole('main');
    await main.getByText('Low Credits').waitFor();
    await main.getByRole('link', { name: 'View payment options →' }).waitFor();
    await main.getByText('80%').waitFor();

    const before = suite.daemon.count('GET', '/health');
    await main.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(() => toastTexts(page)).toEqual(['Dashboard refreshed']);
    expect(suite.daemon.count('GET', '/health')).toBe(before + 1);

    await main.getByRole('link', { name: 'View payment options →' }).click();
    await heading(page, 'Account').waitFor();
  });
});
