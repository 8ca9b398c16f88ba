// What bench/answer_fragments.mjs drives in the browser: the practice view as
// the windows mount it, and the previous way of applying a fragment as the
// reference.
export { h, options, render } from 'preact';
export { PracticeView } from './PracticeView';

export function previousRules(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n[ \t]+/g, '\n')
    .replace(/\n{2,}/g, '\n')
    .replace(/^\s+/, '');
}
