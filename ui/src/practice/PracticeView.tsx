import {
  Copy,
  EyeOff,
  ImagePlus,
  Mic,
  Power,
  RotateCcw,
  ScanSearch,
  ShieldCheck,
  Square,
  Zap,
} from 'lucide-preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  cancelAiRequest,
  cancelAiRequests,
  captureAndStream,
  captureScreenshot,
  chatStream,
  closeAppearancePreview,
  closeMain,
  hidePracticeWindow,
  isDesktop,
  listen,
  startSystemAudioCapture,
  stopSystemAudioCapture,
  transcribeAudio,
  warmServiceConnections,
  type CaptureProtectionStatus,
  type DesktopTraits,
} from '../bridge';
import { WindowBar } from '../components/WindowBar';
import { knowledgeFor } from '../knowledge/knowledge';
import { readSpeechTerms } from '../knowledge/speechTerms';
import { DEFAULT_API_CONFIG, type ServiceConfig } from '../state/apiConfig';
import type { HistoryRecord } from '../state/history';
import { isWayland, keepAboveNote, KEEP_ABOVE_UNAVAILABLE_DETAIL } from '../state/desktopTraits';
import { currentPlatform, type PlatformKind } from '../state/platform';
import { DEFAULT_PRACTICE_OPTIONS, type PracticeOptions } from '../state/practiceOptions';
import {
  DEFAULT_WINDOW_STYLE,
  practiceOpacity,
  sizeClasses,
  type WindowStyle,
} from '../state/windowStyle';
import { AnswerView } from './answerView';
import { HoverAction } from './HoverAction';
import { QuestionInput } from './QuestionInput';
import './practice.css';
import { protectionText } from './protectionText';
import {
  PracticeSession,
  type LiveState,
  type PracticeKind,
  type SessionSnapshot,
} from './session';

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
  cancelAiRequest,
  cancelAiRequests,
  captureAndStream,
  captureScreenshot,
  chatStream,
  transcribeAudio,
  startSystemAudioCapture,
  stopSystemAudioCapture,
  warmServiceConnections,
};

export interface PracticeViewProps {
  kind: PracticeKind;
  embedded?: boolean;
  appearancePreview?: boolean;
  styleConfig?: WindowStyle;
  config?: ServiceConfig;
  practiceOptions?: PracticeOptions;
  onRecord?: (record: HistoryRecord) => void;
  captureProtectionStatus?: CaptureProtectionStatus;
  platform?: PlatformKind;
  desktopTraits?: DesktopTraits;
}

const ignoreFailure = (promise: Promise<unknown>) => void promise.catch(() => {});

function copyCode(code: string, button: HTMLButtonElement) {
  void navigator.clipboard
    ?.writeText(code)
    .then(() => {
      button.textContent = '已复制';
      setTimeout(() => (button.textContent = '复制代码'), COPIED_MS);
    })
    .catch(() => {});
}

// The answer's own element, drawn by AnswerView straight from the session: a
// fragment adds only what it changed, and the rest of the view is not
// rendered again for it.
function AnswerBody({ session }: { session: PracticeSession }) {
  const element = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const view = new AnswerView(element.current!, copyCode);
    const draw = () => {
      const { answer, answerDocument } = session.snapshot();
      if (answerDocument) view.show(answerDocument);
      else view.showText(answer);
    };
    draw();
    return session.subscribe(draw);
  }, [session]);
  return <div class="answer-body" ref={element} />;
}

// Whether a change only made the streamed answer longer, which AnswerBody
// draws by itself.
function onlyAnswerGrew(before: SessionSnapshot, after: SessionSnapshot): boolean {
  return (
    before.answerDocument !== undefined &&
    after.answerDocument === before.answerDocument &&
    before.answer !== '' &&
    after.answer !== '' &&
    before.liveState === after.liveState &&
    before.busy === after.busy &&
    before.listening === after.listening &&
    before.question === after.question &&
    before.candidateWords === after.candidateWords &&
    before.microphoneNotice === after.microphoneNotice &&
    before.reasoning === after.reasoning &&
    before.thinkingSince === after.thinkingSince
  );
}

// "思考中…" and the seconds since the model began to think, counted on while it does.
function ThinkingClock({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  const elapsed = Math.max(0, now - since);
  // Each tick is set for the next whole second, so the count never lags behind the clock.
  useEffect(() => {
    const timer = setTimeout(() => setNow(Date.now()), 1000 - (elapsed % 1000));
    return () => clearTimeout(timer);
  }, [elapsed]);
  const seconds = Math.floor(elapsed / 1000);
  return (
    <span class="thinking-clock" role="status">
      思考中… {seconds} 秒
    </span>
  );
}

export function PracticeView({
  kind,
  embedded = false,
  appearancePreview = false,
  styleConfig = DEFAULT_WINDOW_STYLE,
  config = DEFAULT_API_CONFIG,
  practiceOptions = DEFAULT_PRACTICE_OPTIONS,
  onRecord,
  captureProtectionStatus,
  platform = currentPlatform,
  desktopTraits,
}: PracticeViewProps) {
  const inert = embedded || appearancePreview;
  const latest = useRef({ config, practiceOptions, onRecord });
  latest.current = { config, practiceOptions, onRecord };
  // The entries sent with the current question, shown under the answer.
  const [sources, setSources] = useState<string[]>([]);
  const session = useMemo(
    () =>
      new PracticeSession({
        kind,
        backend,
        withKnowledge: async (question) => {
          let found: Awaited<ReturnType<typeof knowledgeFor>>;
          try {
            found = await knowledgeFor(question);
          } catch (error) {
            setSources([]);
            throw error;
          }
          // Shown once the question has left: a redraw now would hold it up.
          setTimeout(() => setSources(found.sources), 0);
          return found.prompt;
        },
        config: () => latest.current.config,
        options: () => latest.current.practiceOptions,
        speechTerms: readSpeechTerms,
        onRecord: (record) => latest.current.onRecord?.(record),
        initialText: inert ? APPEARANCE_SAMPLE_TEXT : undefined,
      }),
    [kind, inert],
  );
  const [snapshot, setSnapshot] = useState(() => session.snapshot());
  const [copied, setCopied] = useState(false);
  // Why the last screenshot is not of the monitor the settings name; empty when it is.
  const [monitorNotice, setMonitorNotice] = useState('');

  useEffect(() => {
    let shown = session.snapshot();
    setSnapshot(shown);
    const unsubscribe = session.subscribe(() => {
      const next = session.snapshot();
      if (onlyAnswerGrew(shown, next)) return;
      shown = next;
      setSnapshot(next);
    });
    return () => {
      unsubscribe();
      session.dispose();
    };
  }, [session]);

  useEffect(() => {
    if (inert) return undefined;
    const stops = [
      listen('ai-answer-delta', (payload) => session.onAnswerDelta(payload)),
      listen('ai-reasoning-delta', (payload) => session.onReasoningDelta(payload)),
      listen('system-audio-error', (payload) => session.onAudioError(payload)),
    ];
    if (kind === 'interview') {
      stops.push(listen('system-audio-chunk', (payload) => session.onAudioChunk(payload)));
    } else {
      stops.push(listen('screenshot-monitor', (payload) => setMonitorNotice(payload.notice)));
    }
    return () => stops.forEach((stop) => stop());
  }, [session, inert, kind]);

  // A window opened, or pointed at another service, connects to it before the first question.
  useEffect(() => {
    if (!inert) session.warmConnections();
  }, [session, inert, config.endpoint]);

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    void navigator.clipboard
      ?.writeText(session.snapshot().answer)
      .then(() => setCopied(true))
      .catch(() => {});
  };

  const classes = ['practice-shell', kind];
  if (styleConfig.theme === 'dark') classes.push('dark');
  if (embedded) classes.push('embedded');
  if (appearancePreview) classes.push('appearance-preview');
  const sizes = sizeClasses(styleConfig);
  classes.push(...sizes);

  const {
    liveState,
    answer,
    busy,
    listening,
    question,
    candidateWords,
    microphoneNotice,
    reasoning,
    thinkingSince,
  } = snapshot;
  // A desktop that ignores "always on top" is worth the footer's place: the
  // user has to keep the window clear of others by hand.
  const keepAbove = appearancePreview ? undefined : keepAboveNote(desktopTraits);
  const footerRight = appearancePreview
    ? '调整后自动保存'
    : kind === 'interview' && listening
      ? '系统音频=提问方 · 持续监听'
      : monitorNotice || (keepAbove ?? (isDesktop() ? '本地桌面' : '预览'));
  const footerLeft = appearancePreview
    ? '真实笔试窗实时预览'
    : protectionText(
        kind,
        captureProtectionStatus,
        Boolean(styleConfig.captureProtection),
        platform,
        isWayland(desktopTraits),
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
            {busy && !inert && (
              <button
                type="button"
                class="stop-button"
                aria-label="停止回答"
                onClick={() => session.stop()}
              >
                <Square size={10} />
                停止
              </button>
            )}
            <button type="button" class="copy-button" onClick={copy}>
              <Copy size={12} />
              {copied ? '已复制' : '复制'}
            </button>
          </header>
          {kind === 'interview' && question && (
            <div class="heard-question" title={question}>
              <span class="heard-label">面试官</span>
              <span class="heard-text">{question}</span>
            </div>
          )}
          {kind === 'interview' && candidateWords && (
            <div class="heard-question candidate-words" title={candidateWords}>
              <span class="heard-label">我</span>
              <span class="heard-text">{candidateWords}</span>
            </div>
          )}
          {kind === 'interview' && microphoneNotice && (
            <p class="microphone-notice" role="status">
              {microphoneNotice}
            </p>
          )}
          <div class="answer-content">
            {practiceOptions.showReasoning && reasoning && (
              <div class="answer-reasoning" aria-label="思考过程">
                {reasoning}
              </div>
            )}
            {!answer &&
              (liveState === 'thinking' && thinkingSince !== undefined ? (
                <ThinkingClock since={thinkingSince} />
              ) : liveState === 'thinking' ? (
                <span class="loading" aria-label="正在生成">
                  <i />
                  <i />
                  <i />
                </span>
              ) : (
                '等待提问…'
              ))}
            <AnswerBody session={session} />
          </div>
          {sources.length > 0 && liveState !== 'idle' && liveState !== 'error' && (
            <p class="answer-sources">参考：{sources.join(' · ')}</p>
          )}
        </section>
        <QuestionInput
          disabled={inert}
          busy={busy}
          folded={sizes.includes('ultra-compact')}
          onAsk={(text) => void session.askTyped(text)}
        />
        <div class="practice-actions">
          {kind === 'exam' ? (
            <HoverAction
              className="practice-primary"
              delay={EXAM_DELAY}
              disabled={inert || busy}
              ariaLabel="查题，悬停 1.2 秒执行"
              onTrigger={() => session.examAction()}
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
          {kind === 'exam' && (
            <HoverAction
              className="practice-secondary continue-capture"
              disabled={inert || busy}
              ariaLabel="续截，悬停 1.5 秒执行"
              onTrigger={() => void session.continueCapture()}
            >
              <ImagePlus size={14} />
              <span>续截</span>
            </HoverAction>
          )}
          {kind === 'interview' && (
            <HoverAction
              className="practice-secondary answer-now"
              disabled={inert || !listening}
              ariaLabel="立即回答，悬停 1.5 秒执行"
              onTrigger={() => session.answerNow()}
            >
              <Zap size={14} />
              <span>立即回答</span>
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
          <span
            class={footerRight === keepAbove ? 'practice-keep-above' : undefined}
            title={footerRight === keepAbove ? KEEP_ABOVE_UNAVAILABLE_DETAIL : undefined}
          >
            {footerRight}
          </span>
        </footer>
      </div>
    </main>
  );
}
