import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  isDesktop,
  PREVIEW_WINDOW_EVENT,
  setCaptureProtection,
  setRestoreShortcut,
  type PreviewWindowDetail,
} from '../bridge';
import { OnboardingGuide } from '../components/OnboardingGuide';
import { SideRail, type PageId } from '../components/SideRail';
import { WindowBar } from '../components/WindowBar';
import { DEFAULT_API_CONFIG, normalizeApiConfig } from '../state/apiConfig';
import { errorText } from '../state/errorText';
import {
  addHistoryRecord,
  historyList,
  restoreHistory,
  type HistoryRecord,
} from '../state/history';
import {
  API_CONFIG_KEY,
  CAPTURE_PROTECTION_DEFAULT_ON_KEY,
  DEFAULT_RESTORE_SHORTCUT,
  HISTORY_KEY,
  LEGACY_API_CONFIG_KEY,
  LEGACY_HISTORY_KEY,
  LEGACY_WINDOW_STYLE_KEY,
  ONBOARDING_COMPLETED_KEY,
  readFlag,
  RESTORE_SHORTCUT_KEY,
  WINDOW_STYLE_KEY,
  writeFlag,
  PRACTICE_OPTIONS_KEY,
} from '../state/keys';
import { takeKeyProbe } from '../state/keyProbe';
import { currentPlatform } from '../state/platform';
import { DEFAULT_PRACTICE_OPTIONS, normalizePracticeOptions } from '../state/practiceOptions';
import { textServiceReady } from '../state/serviceRoles';
import { usePersistentState } from '../state/usePersistentState';
import { DEFAULT_WINDOW_STYLE, styleWithDefaults, type WindowStyle } from '../state/windowStyle';
import { useStartupUpdate } from '../updates/useStartupUpdate';
import { HomePage } from './HomePage';
import type { KnowledgePageProps } from './KnowledgePage';
import { lazyPage } from './lazyPage';
import { PreviewLayer } from './PreviewLayer';
import type { ShortcutStatus } from './SettingsPage';
import { TestsPage } from './TestsPage';
import { UpdateNotice } from './UpdateNotice';

// The window opens on the home page; the other pages load on their first visit.
const KnowledgePage = lazyPage<KnowledgePageProps>(() =>
  import('./KnowledgePage').then((m) => m.KnowledgePage),
);
const HistoryPage = lazyPage(() => import('./HistoryPage').then((m) => m.HistoryPage));
const AppearancePage = lazyPage(() => import('./AppearancePage').then((m) => m.AppearancePage));
const SettingsPage = lazyPage(() => import('./SettingsPage').then((m) => m.SettingsPage));
const UpdatesPage = lazyPage(() => import('./UpdatesPage').then((m) => m.UpdatesPage));

const ignore = () => {};

export function MainWindow() {
  const [page, setPage] = useState<PageId>('home');
  // Desktop: unknown until the probe answers. Preview: shown as ready until
  // the (preview) probe says otherwise.
  const [keyStored, setKeyStored] = useState(() => !isDesktop());

  const [storedConfig, setStoredConfig, configStorage] = usePersistentState<unknown>(
    API_CONFIG_KEY,
    DEFAULT_API_CONFIG,
    LEGACY_API_CONFIG_KEY,
  );
  const [storedStyle, setStoredStyle] = usePersistentState<unknown>(
    WINDOW_STYLE_KEY,
    DEFAULT_WINDOW_STYLE,
    LEGACY_WINDOW_STYLE_KEY,
  );
  const [storedHistory, setStoredHistory] = usePersistentState<unknown>(
    HISTORY_KEY,
    [],
    LEGACY_HISTORY_KEY,
  );
  const [shortcut, setShortcut] = usePersistentState<string>(
    RESTORE_SHORTCUT_KEY,
    DEFAULT_RESTORE_SHORTCUT,
  );
  const [storedPracticeOptions, setStoredPracticeOptions, practiceStorage] =
    usePersistentState<unknown>(PRACTICE_OPTIONS_KEY, DEFAULT_PRACTICE_OPTIONS);

  const config = useMemo(() => normalizeApiConfig(storedConfig), [storedConfig]);
  const style = useMemo(() => styleWithDefaults(storedStyle), [storedStyle]);
  const history = useMemo(() => historyList(storedHistory), [storedHistory]);
  const practiceOptions = useMemo(
    () => normalizePracticeOptions(storedPracticeOptions),
    [storedPracticeOptions],
  );
  // A text service on this machine or the local network may be asked without a key.
  const serviceReady = textServiceReady(config, keyStored);
  const promptText = useMemo(() => {
    const raw = (storedConfig as { systemPrompt?: unknown } | null)?.systemPrompt;
    return typeof raw === 'string' && raw.trim() !== '' ? raw : config.systemPrompt;
  }, [storedConfig, config]);

  const [guideOpen, setGuideOpen] = useState(
    () => readFlag(window.localStorage, ONBOARDING_COMPLETED_KEY) !== '1',
  );
  const [shortcutStatus, setShortcutStatus] = useState<ShortcutStatus>({
    ok: false,
    label: '正在注册',
  });
  const [previewKind, setPreviewKind] = useState<PreviewWindowDetail>(null);

  // 1. Key probe; a failure leaves the flag as it was. Asked by startApp
  // before the first render (startKeyProbe), else by this layout effect before
  // the first paint, which in a software-rendered window can take a few
  // hundred milliseconds.
  useLayoutEffect(() => {
    let live = true;
    takeKeyProbe().then((present) => live && setKeyStored(present), ignore);
    return () => {
      live = false;
    };
  }, []);

  // 2. Start-up update check, desktop only; its notice waits for the guide.
  const startupUpdate = useStartupUpdate(currentPlatform);

  // 3. Capture protection is on by default once per profile; later choices stay.
  useEffect(() => {
    if (readFlag(window.localStorage, CAPTURE_PROTECTION_DEFAULT_ON_KEY) === '1') return;
    writeFlag(window.localStorage, CAPTURE_PROTECTION_DEFAULT_ON_KEY, '1');
    setStoredStyle((current: unknown) => ({
      ...styleWithDefaults(current),
      captureProtection: true,
    }));
  }, [setStoredStyle]);

  // 4. The main window follows the stored protection choice.
  const protect = Boolean(style.captureProtection);
  useEffect(() => {
    if (!isDesktop()) return;
    setCaptureProtection('main', protect).catch(ignore);
  }, [protect]);

  // 5. The stored restore shortcut is registered at start and on every change;
  // one the recorder has just registered is not registered twice.
  const registered = useRef<string | null>(null);
  useEffect(() => {
    if (registered.current === shortcut) return;
    let live = true;
    setShortcutStatus({ ok: false, label: '正在注册' });
    setRestoreShortcut(shortcut).then(
      () => {
        registered.current = shortcut;
        if (live) setShortcutStatus({ ok: true, label: '已启用' });
      },
      (error: unknown) => {
        if (live) setShortcutStatus({ ok: false, label: `注册失败：${errorText(error)}` });
      },
    );
    return () => {
      live = false;
    };
  }, [shortcut]);

  const recordShortcut = useCallback(
    (next: string) => {
      setShortcutStatus({ ok: false, label: '正在注册' });
      setRestoreShortcut(next).then(
        () => {
          registered.current = next;
          setShortcut(next);
          setShortcutStatus({ ok: true, label: '已启用' });
        },
        (error: unknown) => {
          setShortcutStatus({ ok: false, label: `注册失败：${errorText(error)}` });
        },
      );
    },
    [setShortcut],
  );

  // 6. The guide: every way of closing it marks it done and lands on home.
  const finishGuide = useCallback(() => {
    writeFlag(window.localStorage, ONBOARDING_COMPLETED_KEY, '1');
    setPage('home');
    setGuideOpen(false);
  }, []);

  useEffect(() => {
    const onPreview = (event: Event) => {
      setPreviewKind((event as CustomEvent<PreviewWindowDetail>).detail ?? null);
    };
    window.addEventListener(PREVIEW_WINDOW_EVENT, onPreview);
    return () => window.removeEventListener(PREVIEW_WINDOW_EVENT, onPreview);
  }, []);

  const addRecord = useCallback(
    (record: HistoryRecord) =>
      setStoredHistory((current: unknown) => addHistoryRecord(current, record)),
    [setStoredHistory],
  );
  const closePreview = useCallback(() => setPreviewKind(null), []);

  let content;
  switch (page) {
    case 'home':
      content = (
        <HomePage
          keyStored={serviceReady}
          historyCount={history.length}
          style={style}
          onOpenSettings={() => setPage('settings')}
        />
      );
      break;
    case 'resources':
      content = (
        <KnowledgePage
          history={history}
          onRestoreHistory={(records) =>
            setStoredHistory((current: unknown) => restoreHistory(current, records))
          }
        />
      );
      break;
    case 'tests':
      content = <TestsPage />;
      break;
    case 'history':
      content = (
        <HistoryPage
          records={history}
          onClear={() => setStoredHistory([])}
          onRestore={(records) =>
            setStoredHistory((current: unknown) => restoreHistory(current, records))
          }
        />
      );
      break;
    case 'appearance':
      content = (
        <AppearancePage style={style} onStyleChange={(next: WindowStyle) => setStoredStyle(next)} />
      );
      break;
    case 'settings':
      content = (
        <SettingsPage
          config={config}
          promptText={promptText}
          onConfigChange={setStoredConfig}
          configStorage={configStorage}
          keyStored={keyStored}
          onKeyStored={setKeyStored}
          shortcut={shortcut}
          shortcutStatus={shortcutStatus}
          onShortcutRecorded={recordShortcut}
          practiceOptions={practiceOptions}
          onPracticeOptionsChange={setStoredPracticeOptions}
          practiceStorage={practiceStorage}
        />
      );
      break;
    case 'updates':
      content = <UpdatesPage />;
      break;
  }

  return (
    <div class="main-window">
      <WindowBar label="main" />
      <SideRail
        page={page}
        keyStored={serviceReady}
        onNavigate={setPage}
        onOpenGuide={() => setGuideOpen(true)}
      />
      <main class="page-area">{content}</main>
      {guideOpen && <OnboardingGuide onFinish={finishGuide} />}
      {!guideOpen && startupUpdate.notice && (
        <UpdateNotice
          notice={startupUpdate.notice}
          onDismiss={startupUpdate.dismiss}
          onUpdate={() => void startupUpdate.update()}
        />
      )}
      {previewKind && (
        <PreviewLayer
          kind={previewKind}
          style={style}
          config={config}
          onRecord={addRecord}
          onClose={closePreview}
        />
      )}
    </div>
  );
}
