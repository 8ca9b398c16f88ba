import { PracticePage } from './PracticePage';

export function InterviewPracticePage() {
  return <PracticePage kind="interview" />;
}
