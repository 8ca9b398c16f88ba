import { describe, expect, test } from 'vitest';
import {
  correctCount,
  examScore,
  formatLogTime,
  fullscreenChanged,
  INITIAL_MONITOR,
  MONITOR_LOG_LIMIT,
  recordingFailureText,
  recordViolation,
  regainAttention,
  startMonitoring,
  tickCountdown,
  type ExamAnswers,
  type MonitorState,
} from './exam';
import { EXAM_QUESTIONS } from './examData';
import { firstSupportedType, formatClock } from './format';

describe('score', () => {
  // Keys are question numbers from 1; values are option indexes from 0.
  test.each<[string, ExamAnswers, number, number]>([
    ['nothing answered', {}, 0, 0],
    ['all correct', { 1: 0, 2: 1, 3: 1, 4: 1, 5: 1 }, 5, 100],
    ['three of five', { 1: 0, 2: 1, 3: 0, 4: 1, 5: 3 }, 3, 60],
    // The right options keyed from 0 instead of 1: an off-by-one would score all five.
    ['right options under 0-based keys', { 0: 0, 1: 1, 2: 1, 3: 1, 4: 1 }, 3, 60],
    ['only the last', { 5: 1 }, 1, 20],
  ])('%s', (_name, answers, correct, score) => {
    expect(correctCount(answers, EXAM_QUESTIONS)).toBe(correct);
    expect(examScore(answers, EXAM_QUESTIONS)).toBe(score);
  });
});

describe('countdown', () => {
  test('counts down to 00:00 and rests there', () => {
    let remaining = 2;
    const shown: string[] = [];
    for (let second = 0; second < 4; second += 1) {
      remaining = tickCountdown(remaining);
      shown.push(formatClock(remaining));
    }
    expect(shown).toEqual(['00:01', '00:00', '00:00', '00:00']);
  });

  test.each([
    [1800, '30:00'],
    [1799, '29:59'],
    [65, '01:05'],
    [0, '00:00'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });
});

describe('monitoring', () => {
  const exam = (fullscreen = true) => startMonitoring(INITIAL_MONITOR, fullscreen);

  test('starting outside full screen starts locked', () => {
    expect(exam(false)).toMatchObject({ fullscreen: false, locked: true });
    expect(exam(true)).toMatchObject({ fullscreen: true, locked: false });
  });

  test('blur and hide of one switch count once, with the first label', () => {
    let state = exam();
    state = recordViolation(state, '窗口失焦', '10:00:01');
    state = recordViolation(state, '页面离开', '10:00:02');
    expect(state).toMatchObject({ switches: 1, locked: true, latched: true });
    expect(state.log).toEqual([{ label: '窗口失焦', time: '10:00:01' }]);
  });

  test('a switch after attention came back counts again', () => {
    let state = recordViolation(exam(), '页面离开', 't1');
    state = regainAttention(state, true);
    expect(state).toMatchObject({ latched: false, locked: false });
    state = recordViolation(state, '窗口失焦', 't2');
    expect(state.switches).toBe(2);
    expect(state.log.map((entry) => entry.label)).toEqual(['页面离开', '窗口失焦']);
  });

  test('coming back outside full screen stays locked', () => {
    let state = recordViolation(exam(), '窗口失焦', 't');
    state = regainAttention(state, false);
    expect(state).toMatchObject({ latched: false, locked: true, fullscreen: false });
  });

  test('leaving full screen counts an exit and locks; entering unlocks', () => {
    let state = fullscreenChanged(exam(), false, false, 't1');
    expect(state).toMatchObject({ fullscreen: false, exits: 1, switches: 0, locked: true });
    expect(state.log).toEqual([{ label: '退出全屏', time: 't1' }]);
    state = fullscreenChanged(state, true, false, 't2');
    expect(state).toMatchObject({ fullscreen: true, exits: 1, locked: false });
  });

  test('leaving full screen while finishing counts nothing', () => {
    const before = exam();
    const after = fullscreenChanged(before, false, true, 't');
    expect(after).toEqual<MonitorState>({ ...before, fullscreen: false });
  });

  test('an exit does not release a latched switch', () => {
    let state = recordViolation(exam(), '窗口失焦', 't1');
    state = fullscreenChanged(state, false, false, 't2');
    state = recordViolation(state, '页面离开', 't3');
    expect(state).toMatchObject({ switches: 1, exits: 1 });
  });

  test(`the log keeps the last ${MONITOR_LOG_LIMIT} entries in order`, () => {
    let state = exam();
    for (let index = 1; index <= MONITOR_LOG_LIMIT + 3; index += 1) {
      state = regainAttention(recordViolation(state, '窗口失焦', `#${index}`), true);
    }
    expect(state.switches).toBe(MONITOR_LOG_LIMIT + 3);
    expect(state.log).toHaveLength(MONITOR_LOG_LIMIT);
    expect(state.log[0].time).toBe('#4');
    expect(state.log.at(-1)?.time).toBe(`#${MONITOR_LOG_LIMIT + 3}`);
  });
});

test.each([
  [new Date(2026, 11, 15, 9, 5, 3), '09:05:03'],
  [new Date(2026, 11, 15, 0, 0, 0), '00:00:00'],
  [new Date(2026, 11, 15, 23, 59, 59), '23:59:59'],
])('log time of %s is %s on a 24-hour clock', (date, text) => {
  expect(formatLogTime(date)).toBe(text);
});

describe('recording failure text', () => {
  const named = (name: string, message = 'browser words') => new DOMException(message, name);

  test.each<[string, boolean, unknown, string]>([
    [
      'insecure page, whatever the error',
      false,
      named('NotAllowedError'),
      '当前页面通过 HTTP 打开，浏览器禁止屏幕录制。请使用服务器提供的 HTTPS 地址重新打开。',
    ],
    [
      'refused',
      true,
      named('NotAllowedError'),
      '录屏授权被取消或浏览器策略不允许共享。请点击“授权录屏来源”并选择要录制的屏幕或窗口。',
    ],
    ['nothing to record', true, named('NotFoundError'), '没有找到可录制的屏幕或窗口。'],
    [
      'busy source',
      true,
      named('NotReadableError'),
      '浏览器暂时无法读取所选画面，可能正被系统或其他程序占用。',
    ],
    ['other error with a message', true, named('AbortError', 'aborted'), 'aborted'],
    ['own error', true, new Error('没有选择有效的录屏画面。'), '没有选择有效的录屏画面。'],
    ['error without message', true, named('AbortError', ''), '无法获得录屏权限。'],
    ['a name that is an object key', true, { name: 'toString' }, '无法获得录屏权限。'],
    ['nothing at all', true, undefined, '无法获得录屏权限。'],
  ])('%s', (_name, secure, error, text) => {
    expect(recordingFailureText(secure, error)).toBe(text);
  });
});

describe('recorder type', () => {
  const candidates = ['video/webm;codecs=vp9', 'video/webm'];

  test.each<[string, ((type: string) => boolean) | undefined, string | undefined]>([
    ['first supported wins', () => true, 'video/webm;codecs=vp9'],
    ['falls back in order', (type) => type === 'video/webm', 'video/webm'],
    ['browser default when none fits', () => false, undefined],
    ['browser default without a check', undefined, undefined],
    [
      'a throwing check counts as unsupported',
      (type) => {
        if (type.includes('vp9')) throw new Error('bad type');
        return true;
      },
      'video/webm',
    ],
  ])('%s', (_name, isSupported, chosen) => {
    expect(firstSupportedType(candidates, isSupported)).toBe(chosen);
  });
});
