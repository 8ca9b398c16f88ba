/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Base URL of the release site (downloads page, update feed); no trailing slash needed. */
  readonly VITE_RELEASE_SITE_BASE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
