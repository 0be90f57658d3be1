// Time from navigation start to the first drawing of the start-up gate in
// headless Chromium, served by the fake daemon. Prints one JSON line.
//   node e2e/measure-first-render.mjs [runs]
import { startFakeDaemon } from './fake-daemon.mjs';
import { launchBrowser } from './browser.mjs';

const runs = Number(process.argv[2] ?? 10);

// Records the moment the interface first puts anything into #root.
const RECORDER = `
  new MutationObserver((_, observer) => {
    const root = document.getElementById('root');
    if (root && root.childElementCount > 0) {
      window.__firstRenderMs = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
`;

const daemon = await startFakeDaemon();
const browser = await launchBrowser();
const firstRender = [];
const firstPaint = [];
try {
  for (let run = 0; run < runs; run++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(RECORDER);
    await page.goto(daemon.url);
    await page.waitForFunction(() => window.__firstRenderMs !== undefined);
    const [render, paint] = await page.evaluate(() => [
      window.__firstRenderMs,
      performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
    ]);
    firstRender.push(render);
    firstPaint.push(paint);
    await context.close();
  }
} finally {
  await browser.close();
  await daemon.close();
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
console.log(
  JSON.stringify({
    runs,
    first_render_ms_median: Math.round(median(firstRender)),
    first_render_ms_min: Math.round(Math.min(...firstRender)),
    first_contentful_paint_ms_median: Math.round(median(firstPaint)),
  }),
);
