// Launches Debian's Chromium through playwright-core (no browser download) and
// opens pages against a fake daemon, collecting what would betray a broken
// page: uncaught errors and content-security-policy violations.
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
export const ARTIFACTS = resolve(dirname(fileURLToPath(import.meta.url)), 'artifacts');

// Playwright gives every launch a fresh temporary profile directory of its own.
export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

/**
 * A new page in its own context. `problems` gathers uncaught page errors and
 * console messages about the security policy; tests expect it to stay empty.
 */
export async function openPage(
  browser,
  { width = 1280, height = 800, colorScheme = 'light', bypassCSP = false } = {},
) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, bypassCSP });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to (execute|load|apply|connect)/i.test(message.text())) {
      problems.push(`policy: ${message.text()}`);
    }
  });
  return { context, page, problems };
}

export async function screenshot(page, name, options = {}) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`), fullPage: true, ...options });
}
