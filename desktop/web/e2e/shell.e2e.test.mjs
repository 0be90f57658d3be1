// The interface in a real browser against the fake daemon: the start-up gate,
// both route tables, the main layout at both widths, and dark appearance.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { startFakeDaemon } from './fake-daemon.mjs';
import { launchBrowser, openPage, screenshot } from './browser.mjs';

let daemon;
let browser;
let session;

beforeAll(async () => {
  [daemon, browser] = await Promise.all([startFakeDaemon(), launchBrowser()]);
});
afterAll(async () => {
  await browser?.close();
  await daemon?.close();
});
beforeEach(() => daemon.reset());
afterEach(async () => {
  // Scripts must run under the desktop window's policy without a single refusal.
  const problems = session?.problems ?? [];
  await session?.context.close();
  session = undefined;
  expect(problems).toEqual([]);
});

async function open(path = '/', options) {
  session = await openPage(browser, options);
  await session.page.goto(`${daemon.url}${path}`);
  return session.page;
}

const heading = (page, name) => page.getByRole('heading', { level: 1, name, exact: true });

describe('start-up gate', () => {
  test('keeps the waiting screen up while the daemon is down and retries every 10 s', async () => {
    daemon.set({ down: true });
    session = await openPage(browser);
    const { page } = session;
    await page.clock.install();
    await page.goto(daemon.url);

    await expect.poll(() => daemon.count('GET', '/health')).toBe(1);
    await page.getByText('Establishing a private, secure connection…').waitFor();
    await screenshot(page, 'waiting');

    await page.clock.fastForward(10_000);
    await expect.poll(() => daemon.count('GET', '/health')).toBe(2);
    await page.clock.fastForward(10_000);
    await expect.poll(() => daemon.count('GET', '/health')).toBe(3);
    expect(await page.getByText('Connection Error').count()).toBe(0);

    // As soon as the daemon answers, the next refresh opens the interface.
    daemon.set({ down: false });
    await page.clock.fastForward(10_000);
    await heading(page, 'Dashboard').waitFor();
  });

  test('shows the connection error once a running daemon stops, and retries on demand', async () => {
    const page = await open('/');
    await heading(page, 'Dashboard').waitFor();

    daemon.set({ down: true });
    await page.locator('#main-sidebar').getByRole('button', { name: 'Refresh' }).click();
    await page.getByRole('heading', { name: 'Connection Error' }).waitFor();
    await expect.poll(() => page.getByRole('alert').first().textContent()).toBe('Failed to fetch');
    await screenshot(page, 'connection-error');

    daemon.set({ down: false });
    await page.getByRole('button', { name: 'Retry Connection' }).click();
    await heading(page, 'Dashboard').waitFor();
  });

  test('shows the daemon error text when only the status request fails', async () => {
    daemon.set({
      overrides: { 'GET /status': { status: 500, body: { error: 'status store unavailable' } } },
    });
    const page = await open('/');
    await page.getByRole('heading', { name: 'Connection Error' }).waitFor();
    await page.getByText('status store unavailable').waitFor();
  });
});

describe('routes', () => {
  test('sends every path to /setup while no account is registered', async () => {
    daemon.set({ registered: false });
    const page = await open('/backup');
    await heading(page, 'Quillmoor').waitFor();
    expect(new URL(page.url()).pathname).toBe('/setup');
    // The redirect replaced the entry: only the blank start page and /setup.
    expect(await page.evaluate(() => history.length)).toBe(2);
    expect(await page.getByRole('navigation', { name: 'Main' }).count()).toBe(0);
    await screenshot(page, 'setup');
  });

  test('switches from setup to the main layout on the next refresh after registering', async () => {
    daemon.set({ registered: false });
    session = await openPage(browser);
    const { page } = session;
    await page.clock.install();
    await page.goto(`${daemon.url}/setup`);
    await heading(page, 'Quillmoor').waitFor();

    daemon.set({ registered: true });
    await page.clock.fastForward(10_000);
    await heading(page, 'Dashboard').waitFor();
    expect(new URL(page.url()).pathname).toBe('/');
  });

  test.each([
    ['/setup', '/', 'Dashboard'],
    ['/no/such/page', '/', 'Dashboard'],
    ['/snapshots', '/snapshots', 'Snapshots'],
    ['/settings', '/settings', 'Settings'],
  ])('with an account, %s shows %s', async (path, landing, title) => {
    const page = await open(path);
    await heading(page, title).waitFor();
    expect(new URL(page.url()).pathname).toBe(landing);
  });
});

describe('main layout', () => {
  test('wide window: sidebar navigation, connection, version and keyboard reach', async () => {
    const page = await open('/');
    await heading(page, 'Dashboard').waitFor();
    const nav = page.getByRole('navigation', { name: 'Main' });
    expect(await nav.getByRole('link').allTextContents()).toEqual([
      'Dashboard',
      'Backup',
      'Restore',
      'Snapshots',
      'Jobs',
      'Account',
      'Settings',
    ]);
    await page.getByTestId('connection-indicator').getByText('Connected').waitFor();
    await page.getByText('v0.9.1').waitFor();
    expect(await page.getByRole('button', { name: 'Toggle menu' }).isVisible()).toBe(false);
    await screenshot(page, 'main');

    // Keyboard: the skip link comes first, then the entries in order; Enter follows one.
    await page.keyboard.press('Tab');
    const skip = page.getByRole('link', { name: 'Skip to content' });
    expect(await skip.isVisible()).toBe(true);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Backup');
    await page.keyboard.press('Enter');
    await heading(page, 'Backup').waitFor();

    await nav.getByRole('link', { name: 'Jobs' }).click();
    await heading(page, 'Jobs').waitFor();
    expect(new URL(page.url()).pathname).toBe('/jobs');
    expect(await nav.getByRole('link', { name: 'Jobs' }).getAttribute('aria-current')).toBe('page');
    expect(
      await nav.getByRole('link', { name: 'Dashboard' }).getAttribute('aria-current'),
    ).toBeNull();

    await skip.focus();
    await page.keyboard.press('Enter');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('main-content');
  });

  test('narrow window: the menu button slides the navigation in and a choice closes it', async () => {
    const page = await open('/', { width: 800, height: 900 });
    await heading(page, 'Dashboard').waitFor();
    const nav = page.getByRole('navigation', { name: 'Main' });
    const toggle = page.getByRole('button', { name: 'Toggle menu' });
    await nav.waitFor({ state: 'hidden' });
    expect(await toggle.getAttribute('aria-expanded')).toBe('false');

    await toggle.click();
    await nav.getByRole('link', { name: 'Backup' }).waitFor({ state: 'visible' });
    expect(await toggle.getAttribute('aria-expanded')).toBe('true');
    // Wait for the slide to finish: the panel's right edge meets the window's.
    await page.waitForFunction(
      () => document.getElementById('main-sidebar').getBoundingClientRect().right === innerWidth,
    );
    await screenshot(page, 'narrow-menu');

    await nav.getByRole('link', { name: 'Backup' }).click();
    await heading(page, 'Backup').waitFor();
    await nav.waitFor({ state: 'hidden' });

    // The dimmed backdrop closes the menu too.
    await toggle.click();
    await nav.waitFor({ state: 'visible' });
    await page.mouse.click(100, 400);
    await nav.waitFor({ state: 'hidden' });
    expect(new URL(page.url()).pathname).toBe('/backup');
  });

  test('follows a dark system appearance', async () => {
    daemon.set({ update: { ...daemon.state.update, auto_update: false } });
    const page = await open('/', { colorScheme: 'dark' });
    await heading(page, 'Dashboard').waitFor();
    await page.getByText('Automatic updates are disabled.').waitFor();
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe('rgb(15, 23, 42)');
    await screenshot(page, 'main-dark');
  });

  test('"Install now" installs through the daemon and the banner follows the new state', async () => {
    daemon.set({
      update: {
        current_version: '0.9.1',
        latest_version: '1.0.0',
        update_available: true,
        auto_update: true,
      },
      updateAfterInstall: {
        current_version: '1.0.0',
        latest_version: '1.0.0',
        update_available: false,
        auto_update: true,
      },
    });
    const page = await open('/');
    await page.getByText('Update 1.0.0 is ready to install.').waitFor();
    await page.getByRole('button', { name: 'Install now' }).click();
    await page.getByRole('region', { name: 'Update notice' }).waitFor({ state: 'detached' });
    expect(daemon.count('POST', '/updates/check')).toBe(1);
    expect(daemon.requests.find((r) => r.path === '/updates/check').query).toBe('install=true');
  });

  test('light appearance uses the light page background', async () => {
    const page = await open('/');
    await heading(page, 'Dashboard').waitFor();
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe('rgb(248, 250, 252)');
  });
});
