// One browser and one fake daemon per test file, a fresh page per test, and
// the same closing check everywhere: no page errors, no policy refusals.
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest';
import { startFakeDaemon } from './fake-daemon.mjs';
import { launchBrowser, openPage } from './browser.mjs';

export { HOUR, ago, ahead } from './samples.mjs';

export function browserSuite() {
  const suite = {
    daemon: undefined,
    browser: undefined,
    session: undefined,
    /**
     * Opens a path in a new page. With `clock`, the page's timers are fake from
     * the start and move only through page.clock.fastForward.
     */
    async open(path = '/', { clock = false, desktop = false, ...options } = {}) {
      suite.session = await openPage(suite.browser, options);
      if (desktop) await actAsDesktopWindow(suite.session, suite.daemon);
      if (clock) await suite.session.page.clock.install();
      await suite.session.page.goto(`${suite.daemon.url}${path}`);
      return suite.session.page;
    },
    /** The requests the daemon saw for a method and path, with their bodies and queries. */
    requests(method, path) {
      return suite.daemon.requests.filter((r) => r.method === method && r.path === path);
    },
  };

  beforeAll(async () => {
    [suite.daemon, suite.browser] = await Promise.all([startFakeDaemon(), launchBrowser()]);
  });
  afterAll(async () => {
    await suite.browser?.close();
    await suite.daemon?.close();
  });
  beforeEach(() => suite.daemon.reset());
  afterEach(async () => {
    const problems = suite.session?.problems ?? [];
    await suite.session?.context.close();
    suite.session = undefined;
    expect(problems).toEqual([]);
  });
  return suite;
}

// The page as the desktop window sees it: the shell's bridge object (answered
// by the fake daemon's `bridge` replies) and the daemon at its fixed loopback
// address, which is forwarded to the fake daemon.
const DESKTOP_DAEMON = 'http://127.0.0.1:62774';

async function actAsDesktopWindow({ context }, daemon) {
  await context.addInitScript(() => {
    const invoke = async (command, args) => {
      const response = await fetch('/__control/bridge', {
        method: 'POST',
        body: JSON.stringify({ command, args: args ?? {} }),
      });
      const reply = await response.json();
      if (!reply.ok) throw reply.error;
      return reply.value;
    };
    Object.defineProperty(window, '__STASHWICK_IPC__', { value: Object.freeze({ invoke }) });
  });
  await context.route(`${DESKTOP_DAEMON}/**`, async (route) => {
    const url = route.request().url().replace(DESKTOP_DAEMON, daemon.url);
    try {
      const response = await route.fetch({ url });
      await route.fulfill({ response });
    } catch {
      // The daemon dropped the connection; or the page is already gone (the
      // test ended), and the route with it.
      await route.abort('connectionrefused').catch(() => {});
    }
  });
}

export const heading = (page, name) => page.getByRole('heading', { level: 1, name, exact: true });

/** The texts of the toasts on screen. */
export const toastTexts = (page) => page.locator('[data-toast]').allTextContents();
