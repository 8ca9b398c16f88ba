// Answers are shown without empty lines or stray indentation, however the
// model spaced them, except inside fenced code blocks (the lines between ```
// fences), where indentation and blank lines are what makes the code run.
//
// Outside code the rules are: line ends become "\n"; spaces and tabs next to a
// line break go; runs of line breaks become one; leading white space goes and
// trailing white space stays. AnswerDocument applies them line by line as
// fragments arrive, so each fragment costs time in proportion to itself, not
// to the answer so far.

export type AnswerLineKind = 'text' | 'open' | 'code' | 'close';

export interface AnswerLine {
  kind: AnswerLineKind; // 'open' and 'close' are the fence lines of a code block
  text: string; // as shown
}

const LEADING_SPACE = /^[ \t]+/;
const TRAILING_SPACE = /[ \t]+$/;
const LEADING_WHITE = /^\s+/;
const FENCE = /^[ \t]*```/;

export class AnswerDocument {
  // Finished lines as shown; only ever appended to.
  readonly lines: AnswerLine[] = [];
  // Grows with every fragment, so a view can tell that it has changed.
  version = 0;
  private shown = '';
  private raw = ''; // the unfinished last line, as received
  private rawStart = -1; // where its shown part begins, once known
  private afterCarriageReturn = false;
  private inCode = false;
  private started = false; // something visible has been shown

  static of(text: string): AnswerDocument {
    const document = new AnswerDocument();
    document.push(text);
    return document;
  }

  get inCodeBlock(): boolean {
    return this.inCode;
  }

  push(fragment: string): void {
    this.version += 1;
    let start = 0;
    // The second half of a "\r\n" split between two fragments.
    if (this.afterCarriageReturn && fragment.startsWith('\n')) start = 1;
    this.afterCarriageReturn = false;
    for (let i = start; i < fragment.length; i += 1) {
      const code = fragment.charCodeAt(i);
      if (code !== 10 && code !== 13) continue;
      if (i > start) this.appendRaw(fragment.slice(start, i));
      this.endLine();
      if (code === 13) {
        if (i + 1 === fragment.length) this.afterCarriageReturn = true;
        else if (fragment.charCodeAt(i + 1) === 10) i += 1;
      }
      start = i + 1;
    }
    if (start < fragment.length) this.appendRaw(fragment.slice(start));
  }

  // The unfinished last line as shown.
  tail(): string {
    if (this.inCode) return this.raw;
    if (this.rawStart < 0) return '';
    return this.raw.slice(this.rawStart);
  }

  text(): string {
    return this.shown + (this.lines.length > 0 ? '\n' : '') + this.tail();
  }

  private appendRaw(piece: string): void {
    const before = this.raw.length;
    this.raw += piece;
    if (this.inCode || this.rawStart >= 0) return;
    // Leading white space of a line is not shown: spaces and tabs, and before
    // anything has been shown any white space at all.
    const skip = (this.started ? LEADING_SPACE : LEADING_WHITE).exec(piece);
    const skipped = skip ? skip[0].length : 0;
    if (skipped < piece.length) this.rawStart = before + skipped;
  }

  private endLine(): void {
    const raw = this.raw;
    const shownStart = this.rawStart;
    this.raw = '';
    this.rawStart = -1;
    if (this.inCode) {
      if (FENCE.test(raw)) {
        this.inCode = false;
        this.commit('close', raw.replace(LEADING_SPACE, '').replace(TRAILING_SPACE, ''));
      } else {
        this.commit('code', raw);
      }
      return;
    }
    if (shownStart < 0) return; // an empty line: its break merges with the one before
    const line = raw.slice(shownStart).replace(TRAILING_SPACE, '');
    if (line === '') return;
    this.started = true;
    if (line.startsWith('```')) {
      this.inCode = true;
      this.commit('open', line);
    } else {
      this.commit('text', line);
    }
  }

  private commit(kind: AnswerLineKind, text: string): void {
    this.shown += (this.lines.length > 0 ? '\n' : '') + text;
    this.lines.push({ kind, text });
  }
}

export function normalizeAnswer(text: string): string {
  return AnswerDocument.of(text).text();
}
