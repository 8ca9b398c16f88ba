import { errorText } from '../state/errorText';
import type { WindowStyle } from '../state/windowStyle';

// Keeps the real preview window in step with the appearance editor while the
// editor is open. DOM-free: the backend calls, the frame clock and the timers
// are handed in, so the scheduling can be tested with fake timers.

export const RESIZE_DELAY_MS = 80;

export interface PreviewCommands {
  show(width: number, height: number, captureProtection: boolean): Promise<unknown>;
  update(style: WindowStyle): Promise<unknown>;
  resize(width: number, height: number): Promise<unknown>;
  close(): Promise<unknown>;
}

export interface PreviewClock {
  requestFrame(run: () => void): number;
  cancelFrame(id: number): void;
  setTimer(run: () => void, ms: number): number;
  clearTimer(id: number): void;
}

export const browserClock: PreviewClock = {
  requestFrame: (run) => window.requestAnimationFrame(run),
  cancelFrame: (id) => window.cancelAnimationFrame(id),
  setTimer: (run, ms) => window.setTimeout(run, ms),
  clearTimer: (id) => window.clearTimeout(id),
};

const ignore = () => {};

// One preview per visit of the page. A later visit starts a new one, and only
// the newest may act on the window after its own visit is over.
let newestVisit = 0;

export class LivePreview {
  private readonly visit = ++newestVisit;
  private style: WindowStyle;
  private frame: number | null = null;
  private timer: number | null = null;
  private left = false;

  constructor(
    initial: WindowStyle,
    private readonly commands: PreviewCommands,
    private readonly onStatus: (text: string) => void,
    private readonly clock: PreviewClock = browserClock,
  ) {
    this.style = initial;
  }

  open(): void {
    this.onStatus('正在打开实时预览…');
    const { width, height, captureProtection } = this.style;
    this.commands.show(Number(width), Number(height), Boolean(captureProtection)).then(
      () => this.opened('右侧已打开真实的笔试悬浮窗口'),
      (error: unknown) => this.opened(`预览打开失败：${errorText(error)}`),
    );
    this.scheduleUpdate();
    this.scheduleResize();
  }

  // Every change reaches the window at the next display frame, the newest
  // change winning; size changes also resize it once they have settled.
  change(next: WindowStyle): void {
    if (this.left) return;
    const previous = this.style;
    this.style = next;
    if (JSON.stringify(previous) === JSON.stringify(next)) return;
    this.scheduleUpdate();
    if (!Object.is(previous.width, next.width) || !Object.is(previous.height, next.height)) {
      this.scheduleResize();
    }
  }

  leave(): void {
    if (this.left) return;
    this.left = true;
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.frame = this.timer = null;
    this.commands.close().catch(ignore);
  }

  private opened(status: string): void {
    if (!this.left) {
      this.onStatus(status);
      return;
    }
    // The page was left while the window was still being built: the close
    // sent then found nothing, so the window that just appeared goes too,
    // unless a newer visit has opened its own meanwhile.
    if (this.visit === newestVisit) this.commands.close().catch(ignore);
  }

  private scheduleUpdate(): void {
    if (this.frame !== null) return;
    this.frame = this.clock.requestFrame(() => {
      this.frame = null;
      if (!this.left) this.commands.update(this.style).catch(ignore);
    });
  }

  private scheduleResize(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.timer = this.clock.setTimer(() => {
      this.timer = null;
      if (!this.left) {
        this.commands.resize(Number(this.style.width), Number(this.style.height)).catch(ignore);
      }
    }, RESIZE_DELAY_MS);
  }
}
