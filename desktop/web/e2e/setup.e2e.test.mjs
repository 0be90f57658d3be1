// First-run setup against the fake daemon: one registration, then the dashboard.
import { describe, expect, test } from 'vitest';
import { browserSuite, heading } from './session.mjs';
import { screenshot } from './browser.mjs';

const suite = browserSuite();

describe('first-run setup', () => {
  test('registers after a one-second connecting step and continues to the dashboard', async () => {
    suite.daemon.set({ registered: false });
    const page = await suite.open('/backup', { clock: true });
    await page.getByText('Welcome to Quillmoor').waitFor();
    expect(new URL(page.url()).pathname).toBe('/setup');

    // The page's time stands still from here, so a slow machine cannot let the
    // connecting step run out between the steps below.
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.getByText('Connecting to Tor...').waitFor();
    await page.clock.fastForward(900);
    expect(suite.daemon.count('POST', '/account/register')).toBe(0);

    await page.clock.fastForward(100);
    await page.getByText('Account Created!').waitFor();
    const [registration] = suite.requests('POST', '/account/register');
    expect(registration.body).toEqual({});
    await page.getByText(suite.daemon.state.account.cert_hash).waitFor();
    await screenshot(page, 'setup-complete');

    await page.getByRole('button', { name: 'Continue to Dashboard' }).click();
    await heading(page, 'Dashboard').waitFor();
    expect(new URL(page.url()).pathname).toBe('/');
  });

  test('a refused registration shows the daemon text; "Try Again" starts over', async () => {
    suite.daemon.set({
      registered: false,
      overrides: {
        'POST /account/register': { status: 503, body: { error: 'tor: no circuit to server' } },
      },
    });
    const page = await suite.open('/setup', { clock: true });
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.clock.fastForward(1_000);
    await page.getByText('Setup Failed').waitFor();
    await page.getByText('tor: no circuit to server').waitFor();
    await screenshot(page, 'setup-error');

    await page.getByRole('button', { name: 'Try Again' }).click();
    await page.getByText('Welcome to Quillmoor').waitFor();
    expect(suite.daemon.count('POST', '/account/register')).toBe(1);
  });
});
