// The built web interface in headless Chromium against a real daemon (through
// web-proxy.mjs): first-run setup, adding a path, a backup, the jobs list and a
// restore. Prints one "ok   <check>" or "FAIL <check>" line per check and
// leaves screenshots in the artifacts directory.
//
//   node tests/system/web-flow.mjs <dist> <daemon url> <folder to back up> <restore target> <artifacts>

import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startWebProxy } from './web-proxy.mjs';

const [dist, daemonUrl, folder, target, artifacts] = process.argv.slice(2);
if (!artifacts) {
  console.error('usage: web-flow.mjs <dist> <daemon url> <folder> <restore target> <artifacts>');
  process.exit(2);
}

// playwright-core comes from the web interface's own packages; it drives Debian's Chromium.
const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../desktop/web');
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const STEP = 30_000; // the longest a single step may take (a real registration, backup, restore)
let failures = 0;
const ok = (name) => console.log(`ok   ${name}`);
const notOk = (name, why) => {
  failures += 1;
  console.log(`FAIL ${name}`);
  if (why) console.log(`     ${String(why).split('\n')[0]}`);
};

mkdirSync(artifacts, { recursive: true });
const proxy = await startWebProxy({ dist, daemon: daemonUrl });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
const page = await context.newPage();
page.setDefaultTimeout(STEP);
const problems = [];
page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
page.on('console', (message) => {
  if (/Content Security Policy|Refused to /i.test(message.text())) problems.push(message.text());
});

const shot = (name) =>
  page.screenshot({ path: join(artifacts, `web-${name}.png`), fullPage: false });
const heading = (name) => page.getByRole('heading', { level: 1, name, exact: true });
const main = () => page.getByRole('main');

// step <name> <fn>: a failed step fails the rest too, since each builds on the one before.
let broken = false;
async function step(name, fn) {
  if (broken) return notOk(name, 'not run: an earlier step failed');
  try {
    await fn();
    ok(name);
  } catch (error) {
    broken = true;
    notOk(name, error.message);
    await shot(`failed-${name.replace(/[^a-z0-9]+/gi, '-').toLowerCase()}`).catch(() => {});
  }
}

try {
  await step('web: a new daemon leads to the setup screen', async () => {
    await page.goto(`${proxy.url}/`);
    await page.getByText('Welcome to Quillmoor').waitFor();
    if (new URL(page.url()).pathname !== '/setup') throw new Error(`at ${page.url()}`);
    await shot('1-setup');
  });

  await step('web: setup registers an account with the daemon', async () => {
    await page.getByRole('button', { name: 'Get Started' }).click();
    await page.getByText('Account Created!').waitFor();
    await shot('2-account-created');
    await page.getByRole('button', { name: 'Continue to Dashboard' }).click();
    await heading('Dashboard').waitFor();
    const account = await (await fetch(`${daemonUrl}/api/v1/account`)).json();
    if (account.status !== 'active') throw new Error(`daemon says ${JSON.stringify(account)}`);
    await shot('3-dashboard');
  });

  await step('web: a backup path is added in Settings', async () => {
    await page.goto(`${proxy.url}/settings`);
    await heading('Settings').waitFor();
    const card = page.locator('section', {
      has: page.getByRole('heading', { name: 'Backup Paths' }),
    });
    await card.getByRole('button', { name: 'Add Path' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Backup Path' });
    await dialog.getByLabel('Directory Path').fill(folder);
    await dialog.getByRole('button', { name: 'Add Path' }).click();
    await page.getByText('Path added successfully').waitFor();
    await card.getByText(folder).waitFor();
  });

  await step('web: a backup runs to completion from the Backup screen', async () => {
    await page.goto(`${proxy.url}/backup`);
    await heading('Backup').waitFor();
    await main().getByText(folder).waitFor();
    const start = main().getByRole('button', { name: 'Start Backup' });
    await start.click();
    await page.getByText('Backup completed successfully!').waitFor();
    await shot('4-backup-completed');
    const snapshots = await (await fetch(`${daemonUrl}/api/v1/snapshots`)).json();
    if (!Array.isArray(snapshots) || snapshots.length !== 1) {
      throw new Error(`daemon lists ${JSON.stringify(snapshots)}`);
    }
  });

  await step('web: the Jobs screen shows the completed backup', async () => {
    await page.goto(`${proxy.url}/jobs`);
    await heading('Jobs').waitFor();
    const job = page.locator('[data-job]', { hasText: 'Backup' }).first();
    await job.getByText('completed', { exact: true }).waitFor();
    await shot('5-jobs');
  });

  await step('web: a restore of the snapshot runs to completion', async () => {
    await page.goto(`${proxy.url}/restore`);
    await heading('Restore').waitFor();
    await page
      .getByRole('button', { name: /^Restore snapshot / })
      .first()
      .click();
    const dialog = page.getByRole('dialog', { name: 'Restore Snapshot' });
    await dialog.getByLabel('Restore to Directory').fill(target);
    await dialog.getByRole('button', { name: 'Start Restore' }).click();
    await page.getByText('Restore completed successfully!').waitFor();
    await shot('6-restore-completed');
  });

  if (problems.length === 0) ok('web: no page errors or policy refusals');
  else notOk('web: no page errors or policy refusals', problems.join(' | '));
} finally {
  await browser.close().catch(() => {});
  await proxy.close();
}
process.exit(failures === 0 ? 0 : 1);
