import type { ComponentType } from 'preact';
import { render } from 'preact';
import { routeFor, type View } from './routing';
import { AppearancePreviewPage } from './views/AppearancePreviewPage';
import { ExamPracticePage } from './views/ExamPracticePage';
import { InterviewPracticePage } from './views/InterviewPracticePage';
import { MainWindow } from './views/MainWindow';
import { MockExamPage } from './views/MockExamPage';
import { MockInterviewPage } from './views/MockInterviewPage';

const VIEWS: Record<View, ComponentType> = {
  main: MainWindow,
  exam: ExamPracticePage,
  interview: InterviewPracticePage,
  'appearance-exam': AppearancePreviewPage,
  'mock-exam': MockExamPage,
  'mock-interview': MockInterviewPage,
};

// Picks the view for this window once, marks <html data-view> (desktop smoke
// tests look for it to know the page script ran) and renders into #root.
export function startApp(doc: Document, location: Pick<Location, 'pathname' | 'hash'>): View {
  const view = routeFor(location.pathname, location.hash);
  doc.documentElement.dataset.view = view;
  const root = doc.getElementById('root');
  if (!root) throw new Error('missing #root element');
  const Page = VIEWS[view];
  render(<Page />, root);
  return view;
}
