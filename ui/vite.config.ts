import preact from '@preact/preset-vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// Paths at which the mock-test site serves the mock pages. A plain static
// server answers a directory with its index.html, so each gets a copy of the
// page; the page picks its view from the path.
const MOCK_PAGE_DIRS = ['desktop/mock-exam', 'desktop/mock-interview'];

function mockPageEntries(): Plugin {
  return {
    name: 'vireo-mock-page-entries',
    apply: 'build',
    generateBundle: {
      order: 'post',
      handler(_options, bundle) {
        const page = bundle['index.html'];
        if (page?.type !== 'asset') this.error('the build has no index.html to copy');
        for (const dir of MOCK_PAGE_DIRS) {
          this.emitFile({ type: 'asset', fileName: `${dir}/index.html`, source: page.source });
        }
      },
    },
  };
}

export default defineConfig({
  // The page is served both as vireo://app/index.html and under nested
  // http paths such as /desktop/mock-exam/, so asset URLs must be root-absolute.
  base: '/',
  plugins: [preact(), mockPageEntries()],
  // The PDF library's worker is a module; built as one, it gets a .js name
  // that every server types as JavaScript.
  worker: { format: 'es' },
  build: {
    assetsDir: 'assets',
    // Keep public/assets/*.png at their fixed names next to the hashed bundles.
    copyPublicDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Node has no module workers for the PDF library's browser build; its
    // Node build reads the same documents in the test process.
    alias: [{ find: /^pdfjs-dist$/, replacement: 'pdfjs-dist/legacy/build/pdf.mjs' }],
  },
});
