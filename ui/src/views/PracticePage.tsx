import { useEffect, useMemo, useState } from 'preact/hooks';
import { listen, type CaptureProtectionStatus } from '../bridge';
import type { PracticeKind } from '../components/WindowBar';
import { DEFAULT_API_CONFIG, normalizeApiConfig } from '../state/apiConfig';
import { useDesktopTraits } from '../state/desktopTraits';
import { addHistoryRecord, type HistoryRecord } from '../state/history';
import {
  API_CONFIG_KEY,
  HISTORY_KEY,
  LEGACY_API_CONFIG_KEY,
  LEGACY_HISTORY_KEY,
  LEGACY_WINDOW_STYLE_KEY,
  WINDOW_STYLE_KEY,
  PRACTICE_OPTIONS_KEY,
} from '../state/keys';
import { usePersistentState } from '../state/usePersistentState';
import { DEFAULT_WINDOW_STYLE, styleWithDefaults } from '../state/windowStyle';
import { DEFAULT_PRACTICE_OPTIONS, normalizePracticeOptions } from '../state/practiceOptions';
import { PracticeView } from '../practice/PracticeView';

// A practice window: the shared keys bound like in the main window, so a style
// written there restyles this window at once.
export function PracticePage({ kind }: { kind: PracticeKind }) {
  const [storedConfig] = usePersistentState<unknown>(
    API_CONFIG_KEY,
    DEFAULT_API_CONFIG,
    LEGACY_API_CONFIG_KEY,
  );
  const [storedStyle] = usePersistentState<unknown>(
    WINDOW_STYLE_KEY,
    DEFAULT_WINDOW_STYLE,
    LEGACY_WINDOW_STYLE_KEY,
  );
  const [storedOptions] = usePersistentState<unknown>(
    PRACTICE_OPTIONS_KEY,
    DEFAULT_PRACTICE_OPTIONS,
  );
  const [, setHistory] = usePersistentState<unknown>(HISTORY_KEY, [], LEGACY_HISTORY_KEY);
  const config = useMemo(() => normalizeApiConfig(storedConfig), [storedConfig]);
  const style = useMemo(() => styleWithDefaults(storedStyle), [storedStyle]);
  const practiceOptions = useMemo(() => normalizePracticeOptions(storedOptions), [storedOptions]);
  // None until the backend first reports how this window is protected.
  const [protection, setProtection] = useState<CaptureProtectionStatus | undefined>(undefined);
  useEffect(() => listen('capture-protection-status', setProtection), []);
  const traits = useDesktopTraits();
  const onRecord = (record: HistoryRecord) =>
    setHistory((current: unknown) => addHistoryRecord(current, record));
  return (
    <PracticeView
      kind={kind}
      styleConfig={style}
      config={config}
      practiceOptions={practiceOptions}
      onRecord={onRecord}
      captureProtectionStatus={protection}
      desktopTraits={traits}
    />
  );
}
