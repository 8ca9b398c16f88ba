import type { AnswerDocument, AnswerLine } from './answerText';

// Draws an answer into an element and keeps it up to date as the answer grows:
// finished lines are added once, only the unfinished last line is redrawn, so
// a fragment costs the page as little as it costs the text rules. Text lines
// go into text blocks (their textContent is the answer's text); code blocks
// get a monospace box that scrolls sideways and a copy button of their own.
export class AnswerView {
  private document: AnswerDocument | undefined;
  private plain: string | undefined;
  private drawnLines = 0;
  private block: HTMLElement | undefined; // where lines go now: a text block or a block's <code>
  private blockHasLines = false;
  private readonly tail: Text;

  constructor(
    private readonly root: HTMLElement,
    private readonly copyCode: (code: string, button: HTMLButtonElement) => void,
  ) {
    this.tail = root.ownerDocument.createTextNode('');
  }

  // A text the window shows itself (ready text, error), drawn as it is.
  showText(text: string): void {
    if (this.document === undefined && this.plain === text) return;
    this.clear();
    this.plain = text;
    this.root.textContent = text;
  }

  show(document: AnswerDocument): void {
    if (document !== this.document || this.drawnLines > document.lines.length) {
      this.clear();
      this.document = document;
    }
    for (; this.drawnLines < document.lines.length; this.drawnLines += 1) {
      this.draw(document.lines[this.drawnLines]);
    }
    if (!this.block) this.startTextBlock();
    const separator = this.blockHasLines ? '\n' : '';
    const tail = separator + document.tail();
    if (this.tail.data !== tail) this.tail.data = tail;
  }

  private clear(): void {
    this.root.textContent = '';
    this.document = undefined;
    this.plain = undefined;
    this.drawnLines = 0;
    this.block = undefined;
    this.blockHasLines = false;
    this.tail.data = '';
  }

  private draw(line: AnswerLine): void {
    if (line.kind === 'open') {
      this.startCodeBlock(line.text.slice(3).trim());
      return;
    }
    if (line.kind === 'close') {
      this.block = undefined;
      this.blockHasLines = false;
      return;
    }
    if (!this.block) this.startTextBlock();
    const text = (this.blockHasLines ? '\n' : '') + line.text;
    this.block!.insertBefore(this.root.ownerDocument.createTextNode(text), this.tail);
    this.blockHasLines = true;
  }

  private startTextBlock(): void {
    const block = this.root.ownerDocument.createElement('span');
    block.className = 'answer-text';
    this.root.append(block);
    this.enter(block);
  }

  private startCodeBlock(language: string): void {
    const doc = this.root.ownerDocument;
    const box = doc.createElement('div');
    box.className = 'code-block';
    const head = doc.createElement('div');
    head.className = 'code-head';
    const label = doc.createElement('span');
    label.className = 'code-language';
    label.textContent = language || '代码';
    const copy = doc.createElement('button');
    copy.type = 'button';
    copy.className = 'code-copy';
    copy.textContent = '复制代码';
    const pre = doc.createElement('pre');
    const code = doc.createElement('code');
    copy.addEventListener('click', () => {
      const text = code.textContent ?? '';
      this.copyCode(text.endsWith('\n') ? text : text + '\n', copy);
    });
    head.append(label, copy);
    pre.append(code);
    box.append(head, pre);
    this.root.append(box);
    this.enter(code);
  }

  private enter(block: HTMLElement): void {
    this.block = block;
    this.blockHasLines = false;
    block.append(this.tail);
  }
}
