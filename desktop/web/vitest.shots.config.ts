import { defineConfig } from 'vitest/config';

// Screenshots of every screen for people to look at (npm run screenshots,
// make screenshots). They compare nothing, so they are not part of the tests.
export default defineConfig({
  test: {
    include: ['e2e/**/*.shots.mjs'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
