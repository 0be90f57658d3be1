import { defineConfig } from 'vitest/config';

// Browser tests: Debian's Chromium against the fake daemon serving dist/.
// Build first (npm run build); tests/suites/web.sh does.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.mjs'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
