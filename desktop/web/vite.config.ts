import { defineConfig } from 'vitest/config';
import tailwindcss from '@tailwindcss/vite';

// One script module, one style sheet and the icon: the desktop shell embeds
// exactly these files and serves them from its own origin, so the build keeps
// absolute "/" paths (deep links such as /backup reload correctly) and never
// splits code into extra chunks or inlines scripts into index.html.
export default defineConfig({
  base: '/',
  plugins: [tailwindcss()],
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rollupOptions: {
      output: { inlineDynamicImports: true },
      onwarn(warning, warn) {
        // lucide marks its modules "use client" for server rendering; irrelevant here.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  server: {
    proxy: { '/api/v1': 'http://127.0.0.1:62774' },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
