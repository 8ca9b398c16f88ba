// The files of public/assets keep their names in the build's assets/ folder, beside the bundle
// that asks for them. Resolved against the bundle's own address they are found wherever the mock
// pages are served: at a site's root or in a folder under it. The dev server serves them at /assets/.
export function publicAsset(name: string): string {
  if (import.meta.env.DEV) return `/assets/${name}`;
  return new URL(name, import.meta.url).href;
}
