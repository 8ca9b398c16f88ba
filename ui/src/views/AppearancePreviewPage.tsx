import { useEffect, useState } from 'preact/hooks';
import { initialPreviewStyle, mergePreviewStyle } from '../appearance/previewStyle';
import { listen } from '../bridge';
import { PracticeView } from '../practice/PracticeView';
import { DEFAULT_API_CONFIG } from '../state/apiConfig';

// The page of the appearance preview window: the exam practice window's look,
// following the editor in the main window through its pushed styles (it does
// not follow storage notifications).
export function AppearancePreviewPage() {
  const [style, setStyle] = useState(() => initialPreviewStyle(window.localStorage));
  useEffect(
    () =>
      listen('appearance-preview-update', (payload) =>
        setStyle((current) => mergePreviewStyle(current, payload)),
      ),
    [],
  );
  return (
    <PracticeView kind="exam" appearancePreview styleConfig={style} config={DEFAULT_API_CONFIG} />
  );
}
