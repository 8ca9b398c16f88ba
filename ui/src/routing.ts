export type View =
  'mock-exam' | 'mock-interview' | 'exam' | 'interview' | 'appearance-exam' | 'main';

// Each desktop window loads the same page; the view is picked once at load
// time. The mock pages are served over http under arbitrary prefixes, so they
// match on the path suffix and ignore any fragment.
export function routeFor(pathname: string, hash: string): View {
  const path = pathname.endsWith('/') ? pathname.slice(0, -1) : pathname;
  if (path.endsWith('/desktop/mock-exam')) return 'mock-exam';
  if (path.endsWith('/desktop/mock-interview')) return 'mock-interview';
  switch (hash) {
    case '#exam':
      return 'exam';
    case '#interview':
      return 'interview';
    case '#appearance-exam':
      return 'appearance-exam';
    default:
      return 'main';
  }
}
