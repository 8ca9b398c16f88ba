import { useEffect } from 'preact/hooks';
import type { PracticeKind } from '../components/WindowBar';
import type { ServiceConfig } from '../state/apiConfig';
import type { HistoryRecord } from '../state/history';
import type { WindowStyle } from '../state/windowStyle';
import { PracticeView } from '../practice/PracticeView';

interface PreviewLayerProps {
  kind: PracticeKind;
  style: WindowStyle;
  config: ServiceConfig;
  onRecord: (record: HistoryRecord) => void;
  onClose: () => void;
}

// Browser preview stands in for the desktop's practice window: the practice
// view in a frame of the stored size, over the main page.
export function PreviewLayer({ kind, style, config, onRecord, onClose }: PreviewLayerProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <div class="preview-layer">
      <button type="button" class="preview-backdrop" aria-label="关闭预览" onClick={onClose} />
      <div
        class="preview-frame"
        style={{ width: `${Number(style.width)}px`, height: `${Number(style.height)}px` }}
      >
        <PracticeView kind={kind} styleConfig={style} config={config} onRecord={onRecord} />
      </div>
    </div>
  );
}
