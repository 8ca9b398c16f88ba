import preact from '@preact/preset-vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// Paths at which the mock-test site serves the mock pages. A plain static
// server answers a directory with its index.html, so each gets a copy of the
// page; the page picks its view from the path.
const MOCK_PAGE_DIRS = ['desktop/mock-exam', 'desktop/mock-interview'];

// The build's own references in the page (`./assets/...` with a relative base).
const PAGE_REFERENCE = /(\s(?:src|href)=")\.\//g;

// The copies under desktop/ point two folders up, so a site may serve the
// build under any path prefix. The top page keeps root-absolute addresses: it
// is what vireo://app/index.html loads and what a server that answers every
// path with index.html sends, at whatever depth.
function mockPageEntries(): Plugin {
  return {
    name: 'vireo-mock-page-entries',
    apply: 'build',
    generateBundle: {
      order: 'post',
      handler(_options, bundle) {
        const page = bundle['index.html'];
        if (page?.type !== 'asset') this.error('the build has no index.html to copy');
        const html = String(page.source);
        if (!PAGE_REFERENCE.test(html)) this.error('index.html has no relative asset references');
        for (const dir of MOCK_PAGE_DIRS) {
          const up = '../'.repeat(dir.split('/').length);
          this.emitFile({
            type: 'asset',
            fileName: `${dir}/index.html`,
            source: html.replace(PAGE_REFERENCE, `$1${up}`),
          });
        }
        page.source = html.replace(PAGE_REFERENCE, '$1/');
      },
    },
  };
}

export default defineConfig({
  // Scripts find their chunks and assets relative to their own address, so the
  // same bundle works from vireo://app/ and from any folder of a web site.
  base: './',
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
    // Vitest's 5 s is within reach of a loaded machine transforming a page on first import.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Node has no module workers for the PDF library's browser build; its
    // Node build reads the same documents in the test process.
    alias: [{ find: /^pdfjs-dist$/, replacement: 'pdfjs-dist/legacy/build/pdf.mjs' }],
  },
});
