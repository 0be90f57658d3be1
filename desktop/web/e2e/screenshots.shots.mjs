// Every screen and its main dialogs (the list the accessibility test checks) in light and
// dark appearance, saved under e2e/artifacts/ as screen-<name>-<scheme>.png for people to
// look at.
import { describe, test } from 'vitest';
import { screenshot } from './browser.mjs';
import { SCREENS, START_SCREENS, screenState } from './screens.mjs';
import { browserSuite } from './session.mjs';

const suite = browserSuite();

// From the top, so the fixed sidebar sits where it does in the window. A dialog
// covers the window, so the window is all there is to see of it.
async function shot(page, name, scheme) {
  const dialog = (await page.getByRole('dialog').count()) > 0;
  if (!dialog) await page.evaluate(() => window.scrollTo(0, 0));
  await screenshot(page, `screen-${name.replaceAll(' ', '-')}-${scheme}`, {
    animations: 'disabled',
    fullPage: !dialog,
  });
}

describe.each(['light', 'dark'])('%s appearance', (colorScheme) => {
  test.each(SCREENS)('%s', async (name, path, prepare, options = {}) => {
    suite.daemon.set(screenState(suite.daemon.state));
    const page = await suite.open(path, { colorScheme, ...options });
    await prepare(page);
    await shot(page, name, colorScheme);
  });

  test.each(START_SCREENS)('the %s screen', async (name, state, prepare) => {
    suite.daemon.set(state);
    const page = await suite.open('/', { colorScheme, desktop: true });
    await prepare(page);
    await shot(page, name, colorScheme);
  });
});
