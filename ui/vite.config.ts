import preact from '@preact/preset-vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The page is served both as vireo://app/index.html and under nested
  // http paths such as /desktop/mock-exam/, so asset URLs must be root-absolute.
  base: '/',
  plugins: [preact()],
  build: {
    assetsDir: 'assets',
    // Keep public/assets/*.png at their fixed names next to the hashed bundles.
    copyPublicDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
