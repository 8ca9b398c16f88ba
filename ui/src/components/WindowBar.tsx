import { Minus, X } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { closeMain, hidePracticeWindow, minimizeMain, startWindowDrag } from '../bridge';

export type PracticeKind = 'exam' | 'interview';

// How long the primary button must stay down before the window moves, so that
// a plain click on the strip never drags.
export const DRAG_HOLD_MS = 180;

const TITLES: Record<PracticeKind | 'main', string> = {
  main: 'Vireo AI',
  exam: 'Vireo AI · 笔试练习',
  interview: 'Vireo AI · 面试练习',
};

interface WindowBarProps {
  kind?: PracticeKind;
  label: string;
  onClose?: () => void;
}

const ignore = () => {};

export function WindowBar({ kind, label, onClose }: WindowBarProps) {
  const timer = useRef<number | undefined>(undefined);

  const cancel = () => {
    if (timer.current !== undefined) window.clearTimeout(timer.current);
    timer.current = undefined;
  };
  useEffect(() => cancel, []);

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest('button, input, textarea, select, a')) return;
    cancel();
    timer.current = window.setTimeout(() => {
      timer.current = undefined;
      startWindowDrag(label).catch(ignore);
    }, DRAG_HOLD_MS);
  };

  const close = () => {
    if (onClose) onClose();
    else if (kind) hidePracticeWindow(kind).catch(ignore);
    else closeMain().catch(ignore);
  };

  return (
    <header
      class={kind ? 'window-bar practice-bar' : 'window-bar'}
      title="长按这一行可移动窗口"
      onPointerDown={onPointerDown}
      onPointerUp={cancel}
      onPointerCancel={cancel}
      onPointerLeave={cancel}
    >
      <div class="window-bar-title">
        <img src="/assets/vireo-logo.png" alt="" />
        <span>{TITLES[kind ?? 'main']}</span>
      </div>
      <div class="window-controls">
        {!kind && (
          <button
            type="button"
            class="window-control"
            aria-label="最小化"
            onClick={() => void minimizeMain().catch(ignore)}
          >
            <Minus size={15} />
          </button>
        )}
        <button type="button" class="window-control close" aria-label="关闭" onClick={close}>
          <X size={15} />
        </button>
      </div>
    </header>
  );
}
