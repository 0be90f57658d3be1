// Settings against the fake daemon: exclusions, mode, schedules, automatic updates.
import { describe, expect, test } from 'vitest';
import { browserSuite, heading, toastTexts } from './session.mjs';

const suite = browserSuite();

const card = (page, title) =>
  page.locator('section', { has: page.getByRole('heading', { name: title, exact: true }) });

async function openSettings() {
  const page = await suite.open('/settings');
  await heading(page, 'Settings').waitFor();
  return page;
}

describe('settings screen', () => {
  test('edits the exclusion patterns and the missing-path behaviour', async () => {
    const page = await openSettings();
    const config = card(page, 'Configuration');
    await config.getByText('node_modules/**').waitFor();
    await config.getByRole('button', { name: 'Edit' }).click();
    const dialog = page.getByRole('dialog', { name: 'Edit Configuration' });
    const patterns = dialog.getByLabel('Exclude Patterns');
    expect(await patterns.inputValue()).toBe('*.tmp\nnode_modules/**');
    await patterns.fill('  *.tmp  \n\ncache/**\n');
    await dialog.getByLabel('Missing Path Behavior').selectOption('ignore');
    await dialog.getByRole('button', { name: 'Save Configuration' }).click();
    await dialog.waitFor({ state: 'detached' });

    expect(suite.requests('PUT', '/config')[0].body).toEqual({
      exclude_patterns: ['*.tmp', 'cache/**'],
      missing_path_behavior: 'ignore',
    });
    await config.getByText('cache/**').waitFor();
    await config.getByText('Ignore', { exact: true }).waitFor();
    expect(await toastTexts(page)).toContain('Configuration updated');
  });

  test('switches the mode after confirming and reloads the configuration', async () => {
    const page = await openSettings();
    const mode = card(page, 'Backup Mode');
    await mode.getByText('Simple Mode').waitFor();
    await mode.getByRole('button', { name: 'Switch Mode' }).click();
    const dialog = page.getByRole('dialog', { name: 'Switch Backup Mode' });
    await dialog.getByText('Switching to Advanced Mode').waitFor();
    const configReads = suite.daemon.count('GET', '/config');
    await dialog.getByRole('button', { name: 'Switch to Advanced' }).click();
    await mode.getByText('Advanced Mode').waitFor();
    expect(suite.requests('PUT', '/mode')[0].body).toEqual({ mode: 'advanced', acknowledge: true });
    await expect.poll(() => suite.daemon.count('GET', '/config')).toBe(configReads + 1);
    expect(await toastTexts(page)).toContain('Switched to advanced mode');
    await mode.getByText('Full control over backup operations').waitFor();
  });

  test('creates, disables, runs and deletes a schedule whose name needs encoding', async () => {
    const page = await openSettings();
    const schedules = card(page, 'Schedules');
    await schedules.getByText('Backup · every 1 day').waitFor();

    await schedules.getByRole('button', { name: 'New Schedule' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create Schedule' });
    await dialog.getByLabel('Schedule Name').fill('docs/weekly #1');
    await dialog.getByLabel('Type').selectOption('check');
    await dialog.getByLabel('Interval').fill('168h');
    await dialog.getByRole('button', { name: 'Create Schedule' }).click();
    await dialog.waitFor({ state: 'detached' });
    const [created] = suite.requests('POST', '/schedules');
    expect(JSON.stringify(created.body)).toBe(
      '{"type":"check","interval":"168h","enabled":true,"name":"docs/weekly #1"}',
    );
    await schedules.getByText('Check · every 1 week').waitFor();
    expect(await toastTexts(page)).toContain('Schedule "docs/weekly #1" created');

    const encoded = '/schedules/docs%2Fweekly%20%231';
    await schedules.getByRole('button', { name: 'Disable docs/weekly #1' }).click();
    await schedules.getByRole('button', { name: 'Enable docs/weekly #1' }).waitFor();
    expect(suite.requests('PUT', encoded)[0].body).toEqual({ enabled: false });
    expect(suite.daemon.state.schedules['docs/weekly #1'].enabled).toBe(false);

    await schedules.getByRole('button', { name: 'Run docs/weekly #1 now' }).click();
    await expect.poll(() => toastTexts(page)).toContain('Schedule "docs/weekly #1" triggered');
    expect(suite.daemon.count('POST', `${encoded}/trigger`)).toBe(1);

    await schedules.getByRole('button', { name: 'Delete schedule docs/weekly #1' }).click();
    await schedules.getByText('docs/weekly #1').waitFor({ state: 'detached' });
    expect(suite.daemon.count('DELETE', encoded)).toBe(1);
    expect(Object.keys(suite.daemon.state.schedules)).toEqual(['daily-backup']);
  });

  test('a refused schedule keeps its dialog open with the daemon text', async () => {
    suite.daemon.set({
      overrides: { 'POST /schedules': { status: 400, body: { error: 'invalid interval "soon"' } } },
    });
    const page = await openSettings();
    await card(page, 'Schedules').getByRole('button', { name: 'New Schedule' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create Schedule' });
    await dialog.getByLabel('Schedule Name').fill('later');
    await dialog.getByLabel('Interval').fill('soon');
    await dialog.getByRole('button', { name: 'Create Schedule' }).click();
    await expect.poll(() => toastTexts(page)).toContain('invalid interval "soon"');
    expect(await dialog.isVisible()).toBe(true);
  });

  test('turns automatic updates off and warns about compatibility', async () => {
    const page = await openSettings();
    const updates = card(page, 'Automatic Updates');
    const toggle = updates.getByRole('switch', { name: 'Install signed updates automatically' });
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    await toggle.click();
    await updates.getByText('Compatibility warning').waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('false');
    expect(suite.requests('PUT', '/updates/config')[0].body).toEqual({ auto_update: false });
    expect(await toastTexts(page)).toContain('Automatic updates disabled');
    // The banner follows the same state.
    await page.getByText('Automatic updates are disabled.').waitFor();
  });

  test('a failed load leaves every card empty under the error', async () => {
    suite.daemon.set({
      overrides: {
        'GET /retention': { status: 500, body: { error: 'retention store unreadable' } },
      },
    });
    const page = await openSettings();
    await page.getByText('retention store unreadable').waitFor();
    await card(page, 'Backup Paths').getByText('No backup paths configured').waitFor();
    expect(
      await card(page, 'Configuration').getByRole('button', { name: 'Edit' }).isDisabled(),
    ).toBe(true);
  });
});
