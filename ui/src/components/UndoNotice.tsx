import { Undo2 } from 'lucide-preact';
import { useEffect } from 'preact/hooks';

// How long a deletion can be taken back.
export const UNDO_WINDOW_MS = 6000;

export interface UndoOffer {
  text: string;
  undo: () => unknown;
}

// "已删除…" with "撤销" for a few seconds after a deletion; a new offer
// replaces the last and starts the time again.
export function UndoNotice({ offer, onDone }: { offer: UndoOffer | null; onDone: () => void }) {
  useEffect(() => {
    if (!offer) return undefined;
    const timer = setTimeout(onDone, UNDO_WINDOW_MS);
    return () => clearTimeout(timer);
    // onDone only clears the offer; a new function identity must not restart the time.
  }, [offer]);
  if (!offer) return null;
  return (
    <div class="undo-notice" role="status">
      <span>{offer.text}</span>
      <button
        type="button"
        class="undo-button"
        onClick={() => {
          onDone();
          void offer.undo();
        }}
      >
        <Undo2 size={14} /> 撤销
      </button>
    </div>
  );
}
