import {
  Copy,
  EyeOff,
  Mic,
  Power,
  RotateCcw,
  ScanSearch,
  ShieldCheck,
  Square,
} from 'lucide-preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  captureAndStream,
  chatStream,
  closeAppearancePreview,
  closeMain,
  hidePracticeWindow,
  isDesktop,
  listen,
  startSystemAudioCapture,
  stopSystemAudioCapture,
  transcribeAudio,
  type CaptureProtectionStatus,
} from '../bridge';
import { WindowBar } from '../components/WindowBar';
import { knowledgeFor } from '../knowledge/knowledge';
import { DEFAULT_API_CONFIG, type ServiceConfig } from '../state/apiConfig';
import type { HistoryRecord } from '../state/history';
import { currentPlatform, type PlatformKind } from '../state/platform';
import {
  DEFAULT_WINDOW_STYLE,
  practiceOpacity,
  sizeClasses,
  type WindowStyle,
} from '../state/windowStyle';
import { HoverAction } from './HoverAction';
import './practice.css';
import { protectionText } from './protectionText';
import { PracticeSession, type LiveState, type PracticeKind } from './session';

export const APPEARANCE_SAMPLE_TEXT =
  '这是正式笔试悬浮窗的实时外观效果。调整主题、透明度、字号或尺寸后会立即同步。';
export const EXAM_DELAY = 1200;
export const ACTION_DELAY = 1500;
const COPIED_MS = 1000;

const LIVE_LABELS: Record<LiveState, string> = {
  idle: '就绪',
  listening: '正在监听',
  hearing: '检测到声音',
  transcribing: '正在转写',
  thinking: '正在生成',
  done: '已完成',
  error: '请检查',
};

const backend = {
  captureAndStream,
  chatStream,
  transcribeAudio,
  startSystemAudioCapture,
  stopSystemAudioCapture,
};

export interface PracticeViewProps {
  kind: PracticeKind;
  embedded?: boolean;
  appearancePreview?: boolean;
  styleConfig?: WindowStyle;
  config?: ServiceConfig;
  onRecord?: (record: HistoryRecord) => void;
  captureProtectionStatus?: CaptureProtectionStatus;
  platform?: PlatformKind;
}

const ignoreFailure = (promise: Promise<unknown>) => void promise.catch(() => {});

export function PracticeView({
  kind,
  embedded = false,
  appearancePreview = false,
  styleConfig = DEFAULT_WINDOW_STYLE,
  config = DEFAULT_API_CONFIG,
  onRecord,
  captureProtectionStatus,
  platform = currentPlatform,
}: PracticeViewProps) {
  const inert = embedded || appearancePreview;
  const latest = useRef({ config, onRecord });
  latest.current = { config, onRecord };
  // The entries sent with the current question, shown under the answer.
  const [sources, setSources] = useState<string[]>([]);
  const session = useMemo(
    () =>
      new PracticeSession({
        kind,
        backend,
        withKnowledge: async (question) => {
          setSources([]);
          const { prompt, sources: sent } = await knowledgeFor(question);
          setSources(sent);
          return prompt;
        },
        config: () => latest.current.config,
        onRecord: (record) => latest.current.onRecord?.(record),
        initialText: inert ? APPEARANCE_SAMPLE_TEXT : undefined,
      }),
    [kind, inert],
  );
  const [snapshot, setSnapshot] = useState(() => session.snapshot());
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    setSnapshot(session.snapshot());
    const unsubscribe = session.subscribe(() => setSnapshot(session.snapshot()));
    return () => {
      unsubscribe();
      session.dispose();
    };
  }, [session]);

  useEffect(() => {
    if (inert) return undefined;
    const stops = [
      listen('ai-answer-delta', (payload) => session.onAnswerDelta(payload)),
      listen('system-audio-error', (payload) => session.onAudioError(payload)),
    ];
    if (kind === 'interview') {
      stops.push(listen('system-audio-chunk', (payload) => session.onAudioChunk(payload)));
    }
    return () => stops.forEach((stop) => stop());
  }, [session, inert, kind]);

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    void navigator.clipboard
      ?.writeText(snapshot.answer)
      .then(() => setCopied(true))
      .catch(() => {});
  };

  const classes = ['practice-shell', kind];
  if (styleConfig.theme === 'dark') classes.push('dark');
  if (embedded) classes.push('embedded');
  if (appearancePreview) classes.push('appearance-preview');
  classes.push(...sizeClasses(styleConfig));

  const { liveState, answer, busy, listening } = snapshot;
  const footerRight = appearancePreview
    ? '调整后自动保存'
    : kind === 'interview' && listening
      ? '系统音频=提问方 · 持续监听'
      : isDesktop()
        ? '本地桌面'
        : '预览';
  const footerLeft = appearancePreview
    ? '真实笔试窗实时预览'
    : protectionText(
        kind,
        captureProtectionStatus,
        Boolean(styleConfig.captureProtection),
        platform,
      );

  return (
    <main
      class={classes.join(' ')}
      style={{
        opacity: embedded ? 1 : practiceOpacity(styleConfig),
        '--font-scale': Number(styleConfig.fontScale) / 100 || 1,
      }}
    >
      {!embedded && (
        <WindowBar
          kind={kind}
          label={kind}
          onClose={appearancePreview ? () => ignoreFailure(closeAppearancePreview()) : undefined}
        />
      )}
      <div class="practice-body">
        <section class="answer-panel">
          <header class="answer-head">
            <span>AI 回答</span>
            <span class={`live-state ${liveState}`}>
              <i class="live-dot" />
              <span class="live-label">{LIVE_LABELS[liveState] ?? liveState}</span>
            </span>
            <span class="hover-hint">
              {kind === 'exam' ? '查题悬停 1.2 秒' : '操作悬停 1.5 秒'}
            </span>
            <button type="button" class="copy-button" onClick={copy}>
              <Copy size={12} />
              {copied ? '已复制' : '复制'}
            </button>
          </header>
          <div class="answer-content">
            {answer ||
              (liveState === 'thinking' ? (
                <span class="loading" aria-label="正在生成">
                  <i />
                  <i />
                  <i />
                </span>
              ) : (
                '等待提问…'
              ))}
          </div>
          {sources.length > 0 && liveState !== 'idle' && liveState !== 'error' && (
            <p class="answer-sources">参考：{sources.join(' · ')}</p>
          )}
        </section>
        <div class="practice-actions">
          {kind === 'exam' ? (
            <HoverAction
              className="practice-primary"
              delay={EXAM_DELAY}
              disabled={inert || busy}
              ariaLabel="查题，悬停 1.2 秒执行"
              onTrigger={() => void session.examAction()}
            >
              <ScanSearch size={14} />
              <span>查题</span>
            </HoverAction>
          ) : (
            <HoverAction
              className={listening ? 'practice-primary recording' : 'practice-primary'}
              delay={ACTION_DELAY}
              disabled={inert}
              ariaLabel={listening ? '停止监听，悬停 1.5 秒执行' : '开始监听，悬停 1.5 秒执行'}
              onTrigger={() => void session.toggleListening()}
            >
              {listening ? <Square size={13} /> : <Mic size={14} />}
              <span>{listening ? '停止' : '监听'}</span>
            </HoverAction>
          )}
          <HoverAction
            className="practice-secondary"
            disabled={inert}
            ariaLabel="隐藏窗口，悬停 1.5 秒执行"
            onTrigger={() => ignoreFailure(hidePracticeWindow(kind))}
          >
            <EyeOff size={14} />
            <span>隐藏</span>
          </HoverAction>
          <HoverAction
            className="practice-secondary reset"
            disabled={inert}
            ariaLabel="重置内容，悬停 1.5 秒执行"
            onTrigger={() => session.reset()}
          >
            <RotateCcw size={14} />
            <span>重置</span>
          </HoverAction>
          <HoverAction
            className="practice-secondary exit"
            disabled={inert}
            ariaLabel="退出软件，悬停 1.5 秒执行"
            onTrigger={() => ignoreFailure(closeMain())}
          >
            <Power size={14} />
            <span>退出</span>
          </HoverAction>
        </div>
        <footer class="practice-footer">
          <span class="practice-protection">
            <ShieldCheck size={12} />
            {footerLeft}
          </span>
          <span>{footerRight}</span>
        </footer>
      </div>
    </main>
  );
}
