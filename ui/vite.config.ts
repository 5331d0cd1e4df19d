import { defineConfig } from 'vitest/config';

// The shell embeds every file of ../dist: the page, the favicon, one style sheet, the brand image,
// a small entry script and the chunks it loads on demand (the application, then each screen).
export default defineConfig({
  base: './',
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    modulePreload: false,
    rolldownOptions: {
      // lucide-react marks its modules "use client"; meaningless in a single page.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    // Component tests render with jsdom; on a loaded machine they can exceed the 5 s default.
    testTimeout: 20000,
  },
});
