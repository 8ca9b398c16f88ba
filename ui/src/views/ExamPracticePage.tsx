import { PracticePage } from './PracticePage';

export function ExamPracticePage() {
  return <PracticePage kind="exam" />;
}
