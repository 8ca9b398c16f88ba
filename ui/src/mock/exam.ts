// The rules of the mock exam that do not need a browser: scoring, the
// countdown and the monitoring state machine (latched switch counting, exits
// from full screen, the lock and its log).
import { errorName, messageOf } from './format';
import type { ExamQuestion } from './examData';

/** Question number (1-based) → index of the chosen option. */
export type ExamAnswers = Readonly<Record<number, number>>;

export const POINTS_PER_QUESTION = 20;

export function correctCount(answers: ExamAnswers, questions: readonly ExamQuestion[]): number {
  return questions.filter((question, index) => answers[index + 1] === question.correct).length;
}

export function examScore(answers: ExamAnswers, questions: readonly ExamQuestion[]): number {
  return correctCount(answers, questions) * POINTS_PER_QUESTION;
}

export function answeredCount(answers: ExamAnswers): number {
  return Object.keys(answers).length;
}

/** One second of the countdown; it rests at zero instead of ending the exam. */
export function tickCountdown(remaining: number): number {
  return Math.max(0, remaining - 1);
}

export interface MonitorEntry {
  label: string;
  time: string;
}

export const MONITOR_LOG_LIMIT = 12;

export interface MonitorState {
  fullscreen: boolean;
  switches: number;
  exits: number;
  locked: boolean;
  /** A switch away was counted and the page has not been visible and focused since. */
  latched: boolean;
  log: readonly MonitorEntry[];
}

export const INITIAL_MONITOR: MonitorState = {
  fullscreen: false,
  switches: 0,
  exits: 0,
  locked: false,
  latched: false,
  log: [],
};

export const VIOLATION_HIDDEN = '页面离开';
export const VIOLATION_BLUR = '窗口失焦';
export const FULLSCREEN_EXIT = '退出全屏';

function appendLog(log: readonly MonitorEntry[], entry: MonitorEntry): MonitorEntry[] {
  return [...log, entry].slice(-MONITOR_LOG_LIMIT);
}

/** Entering the exam step: an exam that is not in full screen starts locked. */
export function startMonitoring(state: MonitorState, fullscreen: boolean): MonitorState {
  return { ...state, fullscreen, locked: !fullscreen };
}

/**
 * The page was hidden or lost focus. Both usually arrive for one switch to
 * another window, so only the first counts until attention comes back.
 */
export function recordViolation(state: MonitorState, label: string, time: string): MonitorState {
  if (state.latched) return state;
  return {
    ...state,
    latched: true,
    switches: state.switches + 1,
    log: appendLog(state.log, { label, time }),
    locked: true,
  };
}

/** The page is visible or focused again: the next switch counts anew. */
export function regainAttention(state: MonitorState, fullscreen: boolean): MonitorState {
  return { ...state, latched: false, fullscreen, locked: !fullscreen };
}

/**
 * Full screen was entered or left. Leaving counts as an exit unless the page
 * itself is finishing the exam (submit, again).
 */
export function fullscreenChanged(
  state: MonitorState,
  fullscreen: boolean,
  finishing: boolean,
  time: string,
): MonitorState {
  if (fullscreen) return { ...state, fullscreen, locked: false };
  if (finishing) return { ...state, fullscreen };
  return {
    ...state,
    fullscreen,
    exits: state.exits + 1,
    log: appendLog(state.log, { label: FULLSCREEN_EXIT, time }),
    locked: true,
  };
}

const LOG_TIME = new Intl.DateTimeFormat('zh-CN', {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

/** Local time of a log entry, 24-hour clock ("09:05:03"). */
export function formatLogTime(date: Date): string {
  return LOG_TIME.format(date);
}

export const RECORDING_OVER_HTTP =
  '当前页面通过 HTTP 打开，浏览器禁止屏幕录制。请使用服务器提供的 HTTPS 地址重新打开。';

const RECORDING_FAILURES: ReadonlyMap<string, string> = new Map([
  [
    'NotAllowedError',
    '录屏授权被取消或浏览器策略不允许共享。请点击“授权录屏来源”并选择要录制的屏幕或窗口。',
  ],
  ['NotFoundError', '没有找到可录制的屏幕或窗口。'],
  ['NotReadableError', '浏览器暂时无法读取所选画面，可能正被系统或其他程序占用。'],
]);

/** What the page says when screen recording cannot be had. */
export function recordingFailureText(secure: boolean, error: unknown): string {
  if (!secure) return RECORDING_OVER_HTTP;
  return RECORDING_FAILURES.get(errorName(error)) ?? messageOf(error, '无法获得录屏权限。');
}
