// axe-core over every screen and the main dialogs, in light and dark: any
// violation (WCAG 2 A/AA, colour contrast included) fails the test and names
// the rule, the element and the colours axe measured.
import { createRequire } from 'node:module';
import { describe, expect, test } from 'vitest';
import { SCREENS, START_SCREENS, screenState } from './screens.mjs';
import { browserSuite, heading } from './session.mjs';

const suite = browserSuite();
const AXE_PATH = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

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

describe.each(['light', 'dark'])('%s appearance', (colorScheme) => {
  test.each(SCREENS)('%s has no axe violations', async (_name, path, prepare, options = {}) => {
    suite.daemon.set(screenState(suite.daemon.state));
    const page = await suite.open(path, { colorScheme, bypassCSP: true, ...options });
    await prepare(page);
    expect(await violations(page)).toEqual([]);
  });

  test.each(START_SCREENS)('the %s screen has no axe violations', async (_name, state, prepare) => {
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
