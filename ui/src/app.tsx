import type { ComponentType } from 'preact';
import { render } from 'preact';
import type { MockPageProps } from './mock/MockChrome';
import { routeFor, type View } from './routing';
import { AppearancePreviewPage } from './views/AppearancePreviewPage';
import { ExamPracticePage } from './views/ExamPracticePage';
import { InterviewPracticePage } from './views/InterviewPracticePage';
import { startKeyProbe } from './state/keyProbe';
import { MainWindow } from './views/MainWindow';

type LazyView = 'mock-exam' | 'mock-interview';

const VIEWS: Record<Exclude<View, LazyView>, ComponentType> = {
  main: MainWindow,
  exam: ExamPracticePage,
  interview: InterviewPracticePage,
  'appearance-exam': AppearancePreviewPage,
};

// The mock pages only ever open in a browser tab of the mock-test site, so
// their code loads on demand instead of weighing on every app window.
const LAZY_VIEWS: Record<LazyView, () => Promise<ComponentType<MockPageProps>>> = {
  'mock-exam': () => import('./views/MockExamPage').then((module) => module.MockExamPage),
  'mock-interview': () =>
    import('./views/MockInterviewPage').then((module) => module.MockInterviewPage),
};

const isLazy = (view: View): view is LazyView => view in LAZY_VIEWS;

// Picks the view for this window once, marks <html data-view> (desktop smoke
// tests look for it to know the page script ran) and renders into #root; a
// mock page renders as soon as its code has arrived.
export function startApp(doc: Document, location: Pick<Location, 'pathname' | 'hash'>): View {
  const view = routeFor(location.pathname, location.hash);
  doc.documentElement.dataset.view = view;
  const root = doc.getElementById('root');
  if (!root) throw new Error('missing #root element');
  if (isLazy(view)) {
    void LAZY_VIEWS[view]().then((Page) => render(<Page />, root));
  } else {
    if (view === 'main') startKeyProbe();
    const Page = VIEWS[view];
    render(<Page />, root);
  }
  return view;
}
