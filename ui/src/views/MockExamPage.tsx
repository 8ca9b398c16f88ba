import {
  ArrowLeft,
  ArrowRight,
  Brain,
  Calculator,
  Check,
  CodeXml,
  Compass,
  Lock,
  RotateCcw,
  ScreenShare,
  Video,
  type LucideProps,
} from 'lucide-preact';
import type { ComponentType } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  answeredCount,
  correctCount,
  examScore,
  formatLogTime,
  fullscreenChanged,
  INITIAL_MONITOR,
  recordingFailureText,
  recordViolation,
  regainAttention,
  startMonitoring,
  tickCountdown,
  VIOLATION_BLUR,
  VIOLATION_HIDDEN,
  type ExamAnswers,
  type MonitorState,
} from '../mock/exam';
import {
  DEFAULT_SCENE,
  EXAM_QUESTIONS,
  EXAM_SECONDS,
  SCENES,
  sceneById,
  type SceneId,
} from '../mock/examData';
import { firstSupportedType, formatClock, messageOf } from '../mock/format';
import { MockFooter, MockHeader, mockSiteClass, type MockPageProps } from '../mock/MockChrome';
import { StreamVideo } from '../mock/StreamVideo';
import '../mock/mock.css';

type Step = 0 | 1 | 2 | 3;

const STEPS = ['选择场景', '阅读须知', '模拟答题'];
const LETTERS = ['A', 'B', 'C', 'D'];

const SCENE_ICONS: Record<SceneId, ComponentType<LucideProps>> = {
  tech: CodeXml,
  general: Brain,
  finance: Calculator,
  personality: Compass,
};

const RULES = [
  ['01', '这是模拟练习', '页面只提供演示题组和答题流程，不连接任何招聘平台或真实考试。'],
  ['02', '独立完成更有价值', '建议先独立作答，提交后再复盘知识点与解题过程。'],
  ['03', '答案保存在当前页面', '刷新或关闭页面可能清空本次进度，请完成后再离开。'],
] as const;

const RECORDER_TYPES = ['video/webm;codecs=vp9', 'video/webm'];

const SHARING_ENDED = '录屏共享已停止；本次练习可以继续，但不会再生成录屏片段。';

function hasLiveVideo(stream: MediaStream | null): boolean {
  return !!stream?.getVideoTracks().some((track) => track.readyState === 'live');
}

const inFullscreen = () => Boolean(document.fullscreenElement);

function leaveFullscreen() {
  if (inFullscreen()) document.exitFullscreen().catch(() => {});
}

// A rehearsal of a proctored online exam. Everything stays in this page: the
// screen recording is kept in memory only and thrown away when it stops.
export function MockExamPage({ embedded = false }: MockPageProps) {
  const [step, setStep] = useState<Step>(0);
  const [sceneId, setSceneId] = useState<SceneId>(DEFAULT_SCENE);
  const [accepted, setAccepted] = useState(false);
  const [recordOption, setRecordOption] = useState(false);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [recording, setRecording] = useState(false);
  const [recordingCleared, setRecordingCleared] = useState(false);
  const [recordingMessage, setRecordingMessage] = useState('');
  const [startMessage, setStartMessage] = useState('');
  const [monitor, setMonitor] = useState<MonitorState>(INITIAL_MONITOR);
  const [current, setCurrent] = useState(0);
  const [answers, setAnswers] = useState<ExamAnswers>({});
  const [remaining, setRemaining] = useState(EXAM_SECONDS);

  const streamRef = useRef<MediaStream | null>(null);
  const recorderRef = useRef<MediaRecorder | null>(null);
  const chunksRef = useRef<Blob[]>([]);
  const selfStopRef = useRef(false);
  const finishingRef = useRef(false);
  // Bumped whenever the page gives up its source, so that a screen picker that
  // answers afterwards does not hand back a stream nobody wants any more.
  const grantEpochRef = useRef(0);

  const secure = window.isSecureContext;
  const granted = stream !== null;
  const scene = sceneById(sceneId);

  const dropStream = () => {
    const held = streamRef.current;
    streamRef.current = null;
    held?.getTracks().forEach((track) => track.stop());
    setStream(null);
  };

  const stopEverything = () => {
    selfStopRef.current = true;
    grantEpochRef.current += 1;
    const recorder = recorderRef.current;
    if (recorder && recorder.state !== 'inactive') {
      recorder.stop();
      return;
    }
    dropStream();
    setRecording(false);
  };

  // Ends recording without waiting for the recorder's own stop event, for
  // when the page starts over or goes away.
  const discardRecording = () => {
    grantEpochRef.current += 1;
    const recorder = recorderRef.current;
    recorderRef.current = null;
    if (recorder) {
      recorder.ondataavailable = null;
      recorder.onstop = null;
      if (recorder.state !== 'inactive') recorder.stop();
    }
    chunksRef.current = [];
    const held = streamRef.current;
    streamRef.current = null;
    held?.getTracks().forEach((track) => track.stop());
  };

  useEffect(() => {
    const onPageHide = () => {
      selfStopRef.current = true;
      discardRecording();
      setStream(null);
      setRecording(false);
    };
    window.addEventListener('pagehide', onPageHide);
    return () => {
      window.removeEventListener('pagehide', onPageHide);
      selfStopRef.current = true;
      discardRecording();
    };
  }, []);

  const onSharingEnded = (ended: MediaStream) => {
    if (streamRef.current !== ended) return;
    const recorder = recorderRef.current;
    if (recorder && recorder.state !== 'inactive') recorder.stop();
    dropStream();
    setRecording(false);
    if (!selfStopRef.current) setRecordingMessage(SHARING_ENDED);
  };

  const grantSource = async () => {
    setRecordingMessage('');
    if (!window.isSecureContext) {
      setRecordingMessage(recordingFailureText(false, undefined));
      return;
    }
    if (typeof navigator.mediaDevices?.getDisplayMedia !== 'function') {
      setRecordingMessage('当前浏览器不支持屏幕录制，请使用最新版 Edge 或 Chrome。');
      return;
    }
    if (typeof MediaRecorder === 'undefined') {
      setRecordingMessage('当前浏览器不支持录屏编码，请使用最新版 Edge 或 Chrome。');
      return;
    }
    if (hasLiveVideo(streamRef.current)) return;
    selfStopRef.current = false;
    const epoch = ++grantEpochRef.current;
    let captured: MediaStream | null = null;
    try {
      captured = await navigator.mediaDevices.getDisplayMedia({
        video: { frameRate: { ideal: 15, max: 30 } },
        audio: false,
      });
      if (epoch !== grantEpochRef.current) {
        captured.getTracks().forEach((track) => track.stop());
        return;
      }
      const track = captured.getVideoTracks()[0];
      if (!track) throw new Error('没有选择有效的录屏画面。');
      const held = captured;
      track.addEventListener('ended', () => onSharingEnded(held));
      streamRef.current = held;
      setStream(held);
    } catch (error) {
      captured?.getTracks().forEach((track) => track.stop());
      if (epoch !== grantEpochRef.current) return;
      dropStream();
      setRecordingMessage(recordingFailureText(true, error));
    }
  };

  const startRecorder = () => {
    const held = streamRef.current;
    if (!held || !hasLiveVideo(held)) throw new Error('录屏来源授权已失效，请返回并重新授权。');
    const mimeType = firstSupportedType(RECORDER_TYPES, (type) =>
      MediaRecorder.isTypeSupported(type),
    );
    const recorder = new MediaRecorder(held, mimeType ? { mimeType } : undefined);
    chunksRef.current = [];
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) chunksRef.current.push(event.data);
    };
    recorder.onstop = () => {
      // Nothing recorded is kept: the data only ever lived in this array.
      chunksRef.current = [];
      if (recorderRef.current === recorder) recorderRef.current = null;
      setRecordingCleared(true);
      dropStream();
      setRecording(false);
    };
    recorder.start(1000);
    recorderRef.current = recorder;
    setRecordingCleared(false);
    setRecording(true);
  };

  const enterFullscreen = async () => {
    if (inFullscreen()) {
      setMonitor((state) => ({ ...state, fullscreen: true }));
      return;
    }
    const root = document.documentElement;
    if (!document.fullscreenEnabled || typeof root.requestFullscreen !== 'function') {
      throw new Error('当前浏览器不支持全屏，无法开始笔试。');
    }
    try {
      await root.requestFullscreen();
    } catch {
      // A refusal is judged by the state below, like a silent one.
    }
    if (!inFullscreen()) throw new Error('浏览器没有授予全屏权限，无法开始笔试。');
    setMonitor((state) => ({ ...state, fullscreen: true }));
  };

  const toggleRecordOption = (on: boolean) => {
    setRecordOption(on);
    if (on) {
      setRecordingMessage(window.isSecureContext ? '' : recordingFailureText(false, undefined));
    } else {
      stopEverything();
    }
  };

  const begin = async () => {
    setRecordingMessage('');
    setStartMessage('');
    if (recordOption && !streamRef.current) {
      setStartMessage('请先点击“授权录屏来源”，完成屏幕或窗口选择后再开始。 ');
      return;
    }
    try {
      await enterFullscreen();
      if (recordOption) startRecorder();
      finishingRef.current = false;
      setMonitor((state) => ({ ...state, locked: false }));
      setStep(2);
    } catch (error) {
      stopEverything();
      setStartMessage(messageOf(error, '无法开始本次练习。'));
      leaveFullscreen();
    }
  };

  const resume = async () => {
    setStartMessage('');
    try {
      await enterFullscreen();
      setMonitor((state) => ({ ...state, locked: false }));
    } catch (error) {
      setStartMessage(messageOf(error, '无法恢复全屏。'));
    }
  };

  const submit = () => {
    finishingRef.current = true;
    stopEverything();
    setMonitor((state) => ({ ...state, locked: false }));
    setStep(3);
    leaveFullscreen();
  };

  const again = () => {
    finishingRef.current = true;
    selfStopRef.current = true;
    discardRecording();
    leaveFullscreen();
    finishingRef.current = false;
    setStream(null);
    setRecording(false);
    setStep(0);
    setAnswers({});
    setCurrent(0);
    setAccepted(false);
    setRecordOption(false);
    setRecordingCleared(false);
    setRecordingMessage('');
    setStartMessage('');
    setMonitor(INITIAL_MONITOR);
    setRemaining(EXAM_SECONDS);
  };

  // Monitoring and the countdown run only while the exam is on screen.
  useEffect(() => {
    if (step !== 2) return;
    const now = () => formatLogTime(new Date());
    const attentive = () => document.visibilityState === 'visible' && document.hasFocus();
    setMonitor((state) => startMonitoring(state, inFullscreen()));

    const onVisibility = () => {
      if (document.visibilityState === 'hidden') {
        setMonitor((state) => recordViolation(state, VIOLATION_HIDDEN, now()));
      } else if (attentive()) {
        setMonitor((state) => regainAttention(state, inFullscreen()));
      }
    };
    const onBlur = () => setMonitor((state) => recordViolation(state, VIOLATION_BLUR, now()));
    const onFocus = () => {
      if (attentive()) setMonitor((state) => regainAttention(state, inFullscreen()));
    };
    const onFullscreen = () =>
      setMonitor((state) => fullscreenChanged(state, inFullscreen(), finishingRef.current, now()));
    const timer = window.setInterval(() => setRemaining(tickCountdown), 1000);

    document.addEventListener('visibilitychange', onVisibility);
    document.addEventListener('fullscreenchange', onFullscreen);
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
      document.removeEventListener('fullscreenchange', onFullscreen);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
    };
  }, [step]);

  const canBegin = accepted && (!recordOption || granted);

  return (
    <main class={mockSiteClass('', embedded)}>
      {!embedded && (
        <MockHeader steps={STEPS} activeThrough={step < 3 ? step : -1} label="公开练习页" />
      )}

      {step === 0 && (
        <section class="mock-step scene-step">
          <span class="mock-eyebrow">MOCK EXAM</span>
          <h1>选择你的笔试场景</h1>
          <p class="mock-lead">
            先选一个方向，我们会载入对应的演示题组。所有题目均为本地示例，不涉及真实招聘考试。
          </p>
          <div class="scene-grid">
            {SCENES.map((item) => {
              const Icon = SCENE_ICONS[item.id];
              const selected = item.id === sceneId;
              return (
                <button
                  type="button"
                  key={item.id}
                  class={`scene-card ${item.tone}${selected ? ' selected' : ''}`}
                  aria-pressed={selected}
                  onClick={() => setSceneId(item.id)}
                >
                  <span class="scene-icon">
                    <Icon size={20} />
                  </span>
                  <strong>{item.title}</strong>
                  <span class="scene-note">{item.note}</span>
                  {selected && (
                    <span class="scene-check" aria-hidden="true">
                      <Check size={14} />
                    </span>
                  )}
                </button>
              );
            })}
          </div>
          <div class="mock-step-actions">
            <span class="mock-hint">预计用时 30 分钟 · 5 道演示题</span>
            <button type="button" class="primary-button" onClick={() => setStep(1)}>
              下一步：阅读须知 <ArrowRight size={15} />
            </button>
          </div>
        </section>
      )}

      {step === 1 && (
        <section class="mock-step notice-step">
          <button type="button" class="mock-back" onClick={() => setStep(0)}>
            <ArrowLeft size={14} /> 返回选择场景
          </button>
          <span class="mock-eyebrow">BEFORE YOU START</span>
          <h1>开始前，请阅读练习须知</h1>
          <div class="notice-layout">
            <ol class="notice-rules">
              {RULES.map(([number, title, text]) => (
                <li key={number}>
                  <span class="notice-number">{number}</span>
                  <div>
                    <strong>{title}</strong>
                    <p>{text}</p>
                  </div>
                </li>
              ))}
            </ol>
            <aside class="notice-summary">
              <span>本场练习</span>
              <strong>{scene.title}</strong>
              <p>
                5 道演示题
                <br />
                30 分钟倒计时
              </p>
            </aside>
          </div>

          <label class="accept-row">
            <input
              type="checkbox"
              checked={accepted}
              onChange={(event) => setAccepted(event.currentTarget.checked)}
            />
            <span>我已阅读并理解以上说明</span>
          </label>

          <label class="record-option">
            <input
              type="checkbox"
              checked={recordOption}
              onChange={(event) => toggleRecordOption(event.currentTarget.checked)}
            />
            <span>
              <strong>录制本次练习</strong>
              <small>
                先单独授权录屏来源，再进入全屏。录制内容只暂存在浏览器内存，练习结束立即清除，不下载也不上传。
              </small>
            </span>
          </label>

          {recordOption && (
            <div class="record-permission-row">
              <button
                type="button"
                class="outline-button"
                disabled={granted || !secure}
                onClick={() => void grantSource()}
              >
                <ScreenShare size={15} />
                {granted ? '录屏来源已授权' : '授权录屏来源'}
              </button>
              <span class="record-permission-state">
                {!secure
                  ? '当前是 HTTP 页面，请改用服务器的 HTTPS 地址。'
                  : granted
                    ? '已准备好，可在下方确认录制画面。'
                    : '浏览器会让你选择屏幕或窗口。'}
              </span>
            </div>
          )}

          {stream && (
            <div class="recording-preview">
              <div class="recording-preview-head">
                <strong>
                  <Video size={14} /> 录屏实时预览
                </strong>
                <span>仅在当前浏览器内显示</span>
              </div>
              <StreamVideo stream={stream} />
            </div>
          )}

          {recordingMessage && <p class="mock-error">{recordingMessage}</p>}
          {startMessage && <p class="mock-error">{startMessage}</p>}

          <div class="mock-step-actions">
            <span />
            <button
              type="button"
              class="primary-button"
              disabled={!canBegin}
              onClick={() => void begin()}
            >
              进入全屏并开始 <ArrowRight size={15} />
            </button>
          </div>
        </section>
      )}

      {step === 2 && (
        <section class="exam-board">
          <header class="exam-board-header">
            <div class="exam-board-title">
              <strong>{scene.title}</strong>
              <span>模拟笔试</span>
            </div>
            <div class="exam-board-status">
              <span class="exam-timer">
                <span>剩余时间</span>
                <strong>{formatClock(remaining)}</strong>
              </span>
              <span class={`exam-monitor-chip ${monitor.fullscreen ? 'ok' : 'warn'}`}>
                {monitor.fullscreen ? '全屏中' : '请恢复全屏'}
              </span>
              <span class="exam-monitor-chip neutral">切屏 {monitor.switches}</span>
              {recording && <span class="recording-indicator">录屏中</span>}
              <button type="button" class="primary-button" onClick={submit}>
                提交答卷
              </button>
            </div>
          </header>

          {recording && stream && (
            <div class="recording-preview floating">
              <div class="recording-preview-head">
                <strong>
                  <Video size={13} /> 当前录制画面
                </strong>
                <span>结束后自动清除</span>
              </div>
              <StreamVideo stream={stream} />
            </div>
          )}

          {recordingMessage && <p class="mock-error exam-board-message">{recordingMessage}</p>}

          <div class="exam-layout">
            <aside>
              <span class="exam-nav-title">题目导航</span>
              <div class="exam-nav">
                {EXAM_QUESTIONS.map((_question, index) => {
                  const classes = [
                    index === current ? 'active' : '',
                    answers[index + 1] !== undefined ? 'answered' : '',
                  ].filter(Boolean);
                  return (
                    <button
                      type="button"
                      key={index}
                      class={classes.length ? classes.join(' ') : undefined}
                      onClick={() => setCurrent(index)}
                    >
                      {index + 1}
                    </button>
                  );
                })}
              </div>
              <span class="exam-nav-count">已答 {answeredCount(answers)} / 5</span>
            </aside>

            <article class="question-sheet">
              <span class="question-kicker">
                {EXAM_QUESTIONS[current].title} · 第 {current + 1} 题
              </span>
              <h2>{EXAM_QUESTIONS[current].text}</h2>
              <ul class="option-list">
                {EXAM_QUESTIONS[current].options.map((option, index) => (
                  <li key={option}>
                    <button
                      type="button"
                      class={answers[current + 1] === index ? 'selected' : undefined}
                      onClick={() =>
                        setAnswers((previous) => ({ ...previous, [current + 1]: index }))
                      }
                    >
                      <span class="option-letter">{LETTERS[index]}</span>
                      <span>{option}</span>
                    </button>
                  </li>
                ))}
              </ul>
              <div class="question-nav">
                <button
                  type="button"
                  class="outline-button"
                  disabled={current === 0}
                  onClick={() => setCurrent((index) => Math.max(0, index - 1))}
                >
                  <ArrowLeft size={15} /> 上一题
                </button>
                <button
                  type="button"
                  class="outline-button"
                  disabled={current === EXAM_QUESTIONS.length - 1}
                  onClick={() =>
                    setCurrent((index) => Math.min(EXAM_QUESTIONS.length - 1, index + 1))
                  }
                >
                  下一题 <ArrowRight size={15} />
                </button>
              </div>
            </article>
          </div>

          {monitor.locked && (
            <div class="exam-lock-overlay" role="alertdialog" aria-label="练习已暂时锁定">
              <div class="exam-lock-card">
                <Lock size={26} />
                <h2>练习已暂时锁定</h2>
                <p>系统检测到页面失焦或退出全屏。恢复全屏后才可以继续答题。</p>
                <p class="exam-lock-counts">
                  已记录切屏 {monitor.switches} 次 · 退出全屏 {monitor.exits} 次
                </p>
                {startMessage && <p class="mock-error">{startMessage}</p>}
                <button type="button" class="primary-button" onClick={() => void resume()}>
                  恢复全屏并继续
                </button>
              </div>
            </div>
          )}
        </section>
      )}

      {step === 3 && (
        <section class="mock-step result-step">
          <span class="mock-eyebrow">PRACTICE COMPLETE</span>
          <h1>本次练习已完成</h1>
          <p class="mock-lead">
            {`你答对了 ${correctCount(answers, EXAM_QUESTIONS)} / ${EXAM_QUESTIONS.length} 道演示题。结果仅用于流程演示。`}
          </p>
          <div class="score-card">
            <strong>{examScore(answers, EXAM_QUESTIONS)}</strong>
            <span>演示得分</span>
          </div>
          <div class="exam-result-stats">
            <div>
              <strong>{monitor.switches}</strong>
              <span>切屏次数</span>
            </div>
            <div>
              <strong>{monitor.exits}</strong>
              <span>退出全屏</span>
            </div>
            <div>
              <strong>
                {!recordOption ? '未录制' : recordingCleared ? '已自动清除' : '正在清除'}
              </strong>
              <span>录屏内存</span>
            </div>
          </div>
          {monitor.log.length > 0 && (
            <div class="monitor-log">
              <strong>本地监测记录</strong>
              <ul>
                {monitor.log.slice(-3).map((entry, index) => (
                  <li key={index}>
                    {entry.time} · {entry.label}
                  </li>
                ))}
              </ul>
            </div>
          )}
          <button type="button" class="primary-button" onClick={again}>
            <RotateCcw size={15} /> 再练一次
          </button>
        </section>
      )}

      {!embedded && <MockFooter>Vireo AI · 独立模拟练习页面 · 不连接真实招聘考试</MockFooter>}
    </main>
  );
}
