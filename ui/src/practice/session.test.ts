import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_API_CONFIG } from '../state/apiConfig';
import type { HistoryRecord } from '../state/history';
import { DEFAULT_PRACTICE_OPTIONS, type PracticeOptions } from '../state/practiceOptions';
import { base64ToBytes, bytesToBase64 } from './audio';
import {
  LISTENING_TEXT,
  PracticeSession,
  READY_TEXT,
  SCREENS_FULL_TEXT,
  screensTakenText,
  type PracticeBackend,
} from './session';

// A chunk of 160 samples whose level is just at or above the given RMS.
function pcm(level: number): { pcmBase64: string } {
  const value = Math.ceil(level * 32768);
  const bytes = new Uint8Array(320);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < 160; i += 1) view.setInt16(i * 2, i % 2 ? value : -value, true);
  return { pcmBase64: bytesToBase64(bytes) };
}

// The sound in one such chunk: the first quiet chunk's own sound counts toward a pause.
const CHUNK_MS = 10;

// Number of 320-byte chunks in a WAV sent for transcription.
const chunksIn = (wavBase64: string) => (base64ToBytes(wavBase64).length - 44) / 320;

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function setup(
  kind: 'exam' | 'interview' = 'interview',
  options: Partial<PracticeOptions> = {},
  speechTerms?: () => Promise<string>,
) {
  const transcripts: Deferred<string>[] = [];
  const answers: Deferred<string>[] = [];
  const screens: Deferred<string>[] = [];
  const backend = {
    captureScreenshot: vi.fn<PracticeBackend['captureScreenshot']>(() => {
      screens.push(deferred());
      return screens.at(-1)!.promise;
    }),
    captureAndStream: vi.fn<PracticeBackend['captureAndStream']>(() => {
      answers.push(deferred());
      return answers.at(-1)!.promise;
    }),
    chatStream: vi.fn<PracticeBackend['chatStream']>(() => {
      answers.push(deferred());
      return answers.at(-1)!.promise;
    }),
    transcribeAudio: vi.fn<PracticeBackend['transcribeAudio']>(() => {
      transcripts.push(deferred());
      return transcripts.at(-1)!.promise;
    }),
    startSystemAudioCapture: vi.fn(() => Promise.resolve(null)),
    stopSystemAudioCapture: vi.fn(() => Promise.resolve(null)),
    cancelAiRequests: vi.fn<PracticeBackend['cancelAiRequests']>(() => Promise.resolve(null)),
    cancelAiRequest: vi.fn<PracticeBackend['cancelAiRequest']>(() => Promise.resolve(null)),
    warmServiceConnections: vi.fn<PracticeBackend['warmServiceConnections']>(() =>
      Promise.resolve(null),
    ),
  } satisfies PracticeBackend;
  const records: HistoryRecord[] = [];
  const session = new PracticeSession({
    kind,
    backend,
    withKnowledge: (q) => Promise.resolve(q ? `K:${q}` : ''),
    config: () => DEFAULT_API_CONFIG,
    options: () => ({ ...DEFAULT_PRACTICE_OPTIONS, ...options }),
    speechTerms,
    onRecord: (record) => records.push(record),
  });
  return {
    session,
    backend,
    transcripts,
    answers,
    screens,
    records,
    state: () => session.snapshot(),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('exam flow', () => {
  it('asks with the screenshot, streams fragments, then the reply replaces them and is recorded', async () => {
    const { session, backend, answers, records, state } = setup('exam');
    const done = session.examAction();
    await settle();
    expect(backend.captureAndStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, '', [], [], 'window');
    expect(state()).toMatchObject({ liveState: 'thinking', answer: '', busy: true });
    session.onAnswerDelta({ delta: '第一段\n\n', reset: false });
    session.onAnswerDelta({ delta: '  第二段', reset: false });
    expect(state().answer).toBe('第一段\n第二段');
    session.onAnswerDelta({ delta: '重来', reset: true });
    expect(state().answer).toBe('重来');
    await session.examAction(); // refused while busy
    expect(backend.captureAndStream).toHaveBeenCalledTimes(1);
    answers[0].resolve('A  \n\n\n  B\r\n');
    await done;
    expect(state()).toMatchObject({ liveState: 'done', answer: 'A\nB\n', busy: false });
    expect(records).toMatchObject([{ mode: 'exam', question: '截图内容', answer: 'A\nB\n' }]);
  });

  it('a reasoning model thinks apart: its thoughts mark when thinking began and never reach the answer or the record', async () => {
    const { session, answers, records, state } = setup('exam');
    vi.setSystemTime(new Date('2026-12-18T10:00:00Z'));
    const done = session.examAction();
    await settle();
    for (let i = 0; i < 200; i += 1) session.onReasoningDelta({ delta: `想${i}`, reset: i === 0 });
    expect(state()).toMatchObject({ answer: '', liveState: 'thinking' });
    expect(state().reasoning).toMatch(/^想0想1.*想199$/);
    expect(state().thinkingSince).toBe(Date.parse('2026-12-18T10:00:00Z'));
    session.onAnswerDelta({ delta: '选 B', reset: true });
    expect(state().answer).toBe('选 B');
    answers[0].resolve('选 B');
    await done;
    expect(records).toMatchObject([{ answer: '选 B' }]);
    expect(state().reasoning).toMatch(/^想0/);
    // The next question starts without the thoughts of the one before.
    void session.askTyped('下一题');
    await settle();
    expect(state()).toMatchObject({ reasoning: '', thinkingSince: undefined });
    session.reset();
    session.onReasoningDelta({ delta: 'late', reset: true });
    expect(state().reasoning).toBe('');
  });

  it('"续截" gathers screens for one question: "查题" sends them oldest first, then starts afresh', async () => {
    const { session, backend, screens, answers, records, state } = setup('exam');
    for (const [index, screen] of [
      'data:image/jpeg;base64,AQ==',
      'data:image/jpeg;base64,Ag==',
    ].entries()) {
      const taken = session.continueCapture();
      expect(state().busy).toBe(true);
      await session.examAction(); // refused while the screen is taken
      screens[index].resolve(screen);
      await taken;
      expect(state()).toMatchObject({ answer: screensTakenText(index + 1), busy: false });
    }
    expect(backend.captureAndStream).not.toHaveBeenCalled();
    const done = session.examAction();
    await settle();
    expect(backend.captureAndStream).toHaveBeenCalledWith(
      DEFAULT_API_CONFIG,
      '',
      [],
      ['data:image/jpeg;base64,AQ==', 'data:image/jpeg;base64,Ag=='],
      'window',
    );
    answers[0].resolve('三屏的答案');
    await done;
    expect(records).toMatchObject([{ question: '截图内容（3 张）', answer: '三屏的答案' }]);
    void session.examAction();
    await settle();
    expect(backend.captureAndStream).toHaveBeenLastCalledWith(
      DEFAULT_API_CONFIG,
      '',
      expect.any(Array),
      [],
      'window',
    );
  });

  it('"续截" and "查题" photograph the monitor chosen in the settings', async () => {
    const { session, backend, screens, answers } = setup('exam', { screenshotMonitor: 'HDMI-1' });
    const taken = session.continueCapture();
    screens[0].resolve('data:image/jpeg;base64,AQ==');
    await taken;
    expect(backend.captureScreenshot).toHaveBeenCalledWith('HDMI-1');
    const done = session.examAction();
    await settle();
    expect(backend.captureAndStream).toHaveBeenCalledWith(
      DEFAULT_API_CONFIG,
      '',
      [],
      ['data:image/jpeg;base64,AQ=='],
      'HDMI-1',
    );
    answers[0].resolve('答案');
    await done;
  });

  it('"续截" stops at three screens; a reset drops them, and a capture that fails or comes late adds none', async () => {
    const { session, backend, screens, state } = setup('exam');
    for (let index = 0; index < 3; index += 1) {
      const taken = session.continueCapture();
      screens[index].resolve(`data:image/jpeg;base64,A${index}==`);
      await taken;
    }
    await session.continueCapture();
    expect(backend.captureScreenshot).toHaveBeenCalledTimes(3);
    expect(state().answer).toBe(SCREENS_FULL_TEXT);

    session.reset();
    const failed = session.continueCapture();
    screens[3].reject('截图结果是全黑画面，已停止发送。');
    await failed;
    expect(state()).toMatchObject({ liveState: 'error', busy: false });
    // A capture still on its way when the window is reset reaches nothing.
    const late = session.continueCapture();
    session.reset();
    screens[4].resolve('data:image/jpeg;base64,late');
    await late;
    expect(state().answer).toBe(READY_TEXT.exam);
    void session.examAction();
    await settle();
    expect(backend.captureAndStream).toHaveBeenLastCalledWith(
      DEFAULT_API_CONFIG,
      '',
      [],
      [],
      'window',
    );
  });

  it('shows a failure as the answer, writes no record, and allows the next try', async () => {
    const { session, answers, records, state } = setup('exam');
    const done = session.examAction();
    await settle();
    answers[0].reject('截图失败：无法访问显示器');
    await done;
    expect(state()).toMatchObject({
      liveState: 'error',
      answer: '截图失败：无法访问显示器',
      busy: false,
    });
    expect(records).toEqual([]);
  });

  it('a reset stops the request in the backend, drops what is late, and frees "查题" at once', async () => {
    const { session, backend, answers, records, state } = setup('exam');
    const done = session.examAction();
    await settle();
    session.reset();
    expect(backend.cancelAiRequests).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ liveState: 'idle', answer: READY_TEXT.exam, busy: false });
    session.onAnswerDelta({ delta: 'late', reset: false });
    expect(state().answer).toBe(READY_TEXT.exam);
    answers[0].reject('已停止回答。');
    await done;
    expect(state()).toMatchObject({ liveState: 'idle', answer: READY_TEXT.exam, busy: false });
    expect(records).toEqual([]);
    expect(backend.stopSystemAudioCapture).not.toHaveBeenCalled();
    // A reset with nothing in flight has nothing to stop.
    session.reset();
    expect(backend.cancelAiRequests).toHaveBeenCalledTimes(1);
  });

  it('the next question waits for the stop, so no fragment of the stopped answer lands in it', async () => {
    const { session, backend, answers, records, state } = setup('exam');
    let stopped!: () => void;
    backend.cancelAiRequests.mockImplementationOnce(
      () => new Promise((resolve) => (stopped = () => resolve(null))),
    );
    void session.examAction();
    await settle();
    session.reset();
    const next = session.examAction();
    await settle();
    expect(state()).toMatchObject({ liveState: 'thinking', busy: true, answer: '' });
    expect(backend.captureAndStream).toHaveBeenCalledTimes(1);
    session.onAnswerDelta({ delta: '旧回答的尾巴', reset: false });
    expect(state().answer).toBe('');
    stopped();
    await settle();
    expect(backend.captureAndStream).toHaveBeenCalledTimes(2);
    answers[0].reject('已停止回答。');
    session.onAnswerDelta({ delta: '新回答', reset: true });
    answers[1].resolve('新回答');
    await next;
    expect(state()).toMatchObject({ liveState: 'done', answer: '新回答', busy: false });
    expect(records).toHaveLength(1);
  });

  it('the stop control keeps the answer so far and ends the request', async () => {
    const { session, backend, answers, records, state } = setup('exam');
    const done = session.examAction();
    await settle();
    session.onAnswerDelta({ delta: '半个回答', reset: true });
    session.stop();
    expect(backend.cancelAiRequests).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ liveState: 'idle', answer: '半个回答', busy: false });
    session.onAnswerDelta({ delta: '之后的', reset: false });
    answers[0].reject('已停止回答。');
    await done;
    expect(state()).toMatchObject({ liveState: 'idle', answer: '半个回答' });
    expect(records).toEqual([]);
  });

  it('a typed question is answered by the text model and recorded with its text', async () => {
    const { session, backend, answers, records, state } = setup('exam');
    await session.askTyped('   ');
    expect(backend.chatStream).not.toHaveBeenCalled();
    const done = session.askTyped('  什么是 TCP？ ');
    await settle();
    expect(backend.chatStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, 'K:什么是 TCP？', []);
    expect(backend.captureAndStream).not.toHaveBeenCalled();
    expect(state()).toMatchObject({ liveState: 'thinking', question: '什么是 TCP？' });
    answers[0].resolve('传输控制协议');
    await done;
    expect(records).toMatchObject([
      { mode: 'exam', question: '什么是 TCP？', answer: '传输控制协议' },
    ]);
  });
});

describe('the knowledge read of a question', () => {
  it('the window redraws only once the question has left, so nothing holds up the read', async () => {
    const order: string[] = [];
    const backend = setup('exam').backend;
    backend.chatStream.mockImplementation(() => {
      order.push('sent');
      return new Promise(() => {});
    });
    const session = new PracticeSession({
      kind: 'exam',
      backend,
      withKnowledge: (q) => {
        order.push('knowledge');
        return Promise.resolve(q);
      },
      config: () => DEFAULT_API_CONFIG,
    });
    session.subscribe(() => order.push('redraw'));
    void session.askTyped('什么是 TCP？');
    // Busy at once, so a second question is refused, though not drawn yet.
    expect(session.snapshot()).toMatchObject({ busy: true, liveState: 'thinking' });
    expect(order).toEqual(['knowledge']);
    await settle();
    expect(order).toEqual(['knowledge', 'sent', 'redraw']);
    expect(backend.chatStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, '什么是 TCP？', []);
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('无法读取本地知识库。'))],
    [
      'throws',
      () => {
        throw new Error('无法读取本地知识库。');
      },
    ],
  ])('a read that %s is the answer shown, and nothing is asked', async (_, withKnowledge) => {
    const { backend } = setup('exam');
    const session = new PracticeSession({
      kind: 'exam',
      backend,
      withKnowledge,
      config: () => DEFAULT_API_CONFIG,
    });
    await session.examAction();
    expect(session.snapshot()).toMatchObject({
      liveState: 'error',
      answer: 'Error: 无法读取本地知识库。',
      busy: false,
    });
    expect(backend.captureAndStream).not.toHaveBeenCalled();
  });
});

describe('interview listening', () => {
  async function listening() {
    const env = setup();
    await env.session.toggleListening();
    return env;
  }

  it('starts listening with its text; a start failure leaves it off', async () => {
    const { state } = await listening();
    expect(state()).toMatchObject({
      listening: true,
      liveState: 'listening',
      answer: LISTENING_TEXT,
    });
    const other = setup();
    other.backend.startSystemAudioCapture.mockRejectedValueOnce('无法连接 PulseAudio');
    await other.session.toggleListening();
    expect(other.state()).toMatchObject({
      listening: false,
      liveState: 'error',
      answer: '无法连接 PulseAudio',
    });
  });

  it('0.010 starts nothing; 0.012 starts an utterance with three chunks of pre-roll', async () => {
    const { session, backend, state } = await listening();
    session.onAudioChunk(pcm(0.01));
    expect(state().liveState).toBe('listening');
    for (let i = 0; i < 4; i += 1) session.onAudioChunk(pcm(0));
    session.onAudioChunk(pcm(0.012));
    expect(state().liveState).toBe('hearing');
    session.onAudioChunk(pcm(0));
    session.onAudioChunk(pcm(0));
    await vi.advanceTimersByTimeAsync(700);
    // three quiet of pre-roll + voiced + two quiet, trimmed to two either side.
    expect(backend.transcribeAudio).toHaveBeenCalledTimes(1);
    expect(chunksIn(backend.transcribeAudio.mock.calls[0][1])).toBe(5);
    expect(state().liveState).toBe('transcribing');
  });

  it('0.008 keeps an utterance alive; later quiet chunks do not extend the 700 ms pause', async () => {
    const { session, backend, state } = await listening();
    const ended = () => state().liveState === 'transcribing';
    session.onAudioChunk(pcm(0.02));
    session.onAudioChunk(pcm(0.006));
    await vi.advanceTimersByTimeAsync(600);
    session.onAudioChunk(pcm(0.008)); // stops the timer
    await vi.advanceTimersByTimeAsync(600);
    expect(ended()).toBe(false);
    session.onAudioChunk(pcm(0.006)); // starts it again
    await vi.advanceTimersByTimeAsync(400);
    session.onAudioChunk(pcm(0.006)); // does not restart it
    await vi.advanceTimersByTimeAsync(299 - CHUNK_MS);
    expect(ended()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended()).toBe(true);
    // Only the second quiet stretch followed enough to transcribe early; that transcription is used.
    expect(backend.transcribeAudio).toHaveBeenCalledTimes(1);
    expect(backend.cancelAiRequest).not.toHaveBeenCalled();
  });

  it('stopping right after one voiced chunk without pre-roll discards it', async () => {
    const { session, backend, state } = await listening();
    session.onAudioChunk(pcm(0.05));
    await session.toggleListening();
    expect(backend.transcribeAudio).not.toHaveBeenCalled();
    expect(state()).toMatchObject({ listening: false, liveState: 'done' });
  });

  it('stopping mid-sentence still sends it, and the answer ends in "done"', async () => {
    const { session, backend, transcripts, answers, records, state } = await listening();
    for (let i = 0; i < 5; i += 1) session.onAudioChunk(pcm(0.05));
    await session.toggleListening();
    expect(backend.stopSystemAudioCapture).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ listening: false, liveState: 'transcribing' });
    transcripts[0].resolve('  请介绍一下你自己 ');
    await settle();
    expect(backend.chatStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, 'K:请介绍一下你自己', []);
    expect(state()).toMatchObject({ liveState: 'thinking', answer: '' });
    answers[0].resolve('我是……');
    await settle();
    expect(state()).toMatchObject({ liveState: 'done', answer: '我是……', busy: false });
    expect(records).toMatchObject([{ mode: 'interview', question: '请介绍一下你自己' }]);
  });

  it('cuts continuous speech every 180 chunks and answers the pieces strictly in turn', async () => {
    const { session, backend, transcripts, answers, records, state } = await listening();
    for (let i = 0; i < 360; i += 1) session.onAudioChunk(pcm(0.05));
    expect(backend.transcribeAudio).toHaveBeenCalledTimes(1);
    expect(chunksIn(backend.transcribeAudio.mock.calls[0][1])).toBe(180);
    transcripts[0].resolve('第一个问题');
    await settle();
    expect(backend.transcribeAudio).toHaveBeenCalledTimes(1);
    answers[0].resolve('一');
    await settle();
    expect(backend.transcribeAudio).toHaveBeenCalledTimes(2);
    expect(state().liveState).toBe('transcribing');
    transcripts[1].resolve('嗯'); // one character: dropped silently
    await settle();
    expect(backend.chatStream).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ liveState: 'listening', answer: '一' });
    expect(records.map((r) => r.question)).toEqual(['第一个问题']);
  });

  it('a failure while listening shows its text and returns to listening at once', async () => {
    const { session, transcripts, state } = await listening();
    for (let i = 0; i < 4; i += 1) session.onAudioChunk(pcm(0.05));
    session.onAudioChunk(pcm(0));
    await vi.advanceTimersByTimeAsync(700);
    transcripts[0].reject('语音转写失败：HTTP 500。');
    await settle();
    expect(state()).toMatchObject({ liveState: 'listening', answer: '语音转写失败：HTTP 500。' });
  });

  it('a reset while transcribing shows the ready text and drops the transcript and its answer', async () => {
    const { session, backend, transcripts, records, state } = await listening();
    for (let i = 0; i < 4; i += 1) session.onAudioChunk(pcm(0.05));
    session.onAudioChunk(pcm(0));
    await vi.advanceTimersByTimeAsync(700);
    session.reset();
    expect(backend.stopSystemAudioCapture).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({
      liveState: 'idle',
      answer: READY_TEXT.interview,
      listening: false,
    });
    transcripts[0].resolve('被丢弃的问题');
    await settle();
    expect(backend.chatStream).not.toHaveBeenCalled();
    expect(state()).toMatchObject({ liveState: 'idle', answer: READY_TEXT.interview, busy: false });
    expect(records).toEqual([]);
  });

  it('"system-audio-error" ends listening with its message and sends no stop', async () => {
    const { session, backend, state } = await listening();
    session.onAudioChunk(pcm(0.05));
    session.onAudioChunk(pcm(0));
    session.onAudioError({ message: '系统音频采集失败：设备已断开' });
    expect(state()).toMatchObject({
      liveState: 'error',
      answer: '系统音频采集失败：设备已断开',
      listening: false,
    });
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.stopSystemAudioCapture).not.toHaveBeenCalled();
    session.onAudioChunk(pcm(0.05)); // late chunk after the capture ended
    expect(state().liveState).toBe('error');
  });

  it('refuses to start while a question is answered; going away stops the capture', async () => {
    const env = setup();
    void env.session.ask('问题', false);
    await env.session.toggleListening();
    expect(env.backend.startSystemAudioCapture).not.toHaveBeenCalled();
    const { session, backend } = await listening();
    session.onAudioChunk(pcm(0.05));
    session.onAudioChunk(pcm(0));
    session.dispose();
    expect(backend.stopSystemAudioCapture).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(backend.transcribeAudio).not.toHaveBeenCalled();
  });
});

// A quiet chunk from the microphone or the system, or a voiced one.
const voiced = (source?: 'system' | 'microphone') => ({ ...pcm(0.05), source });
const quiet = (source?: 'system' | 'microphone') => ({ ...pcm(0), source });

describe('a conversation', () => {
  it('sends each typed question with the exchanges before it; a reset starts a new conversation', async () => {
    const { session, backend, answers, records } = setup('exam');
    const first = session.examAction();
    await settle();
    answers[0].resolve('第一问选 B。');
    await first;
    const second = session.askTyped('第二问呢？');
    await settle();
    expect(backend.chatStream).toHaveBeenLastCalledWith(DEFAULT_API_CONFIG, 'K:第二问呢？', [
      { question: '截图内容', answer: '第一问选 B。' },
    ]);
    answers[1].resolve('第二问选 C。');
    await second;
    expect(records[0].conversation).toBeTruthy();
    expect(records[1].conversation).toBe(records[0].conversation);

    session.reset();
    const third = session.askTyped('新的问题');
    await settle();
    expect(backend.chatStream).toHaveBeenLastCalledWith(DEFAULT_API_CONFIG, 'K:新的问题', []);
    answers[2].resolve('好');
    await third;
    expect(records[2].conversation).not.toBe(records[0].conversation);
  });

  it('keeps failed and stopped questions out of it, and sends nothing with the setting off', async () => {
    const { session, backend, answers } = setup('exam');
    const failed = session.askTyped('会失败的问题');
    await settle();
    answers[0].reject('AI 接口返回 500：busy');
    await failed;
    const stopped = session.askTyped('被停止的问题');
    await settle();
    session.stop();
    answers[1].reject('已停止回答。');
    await stopped;
    const asked = session.askTyped('问题');
    await settle();
    expect(backend.chatStream).toHaveBeenLastCalledWith(DEFAULT_API_CONFIG, 'K:问题', []);
    answers[2].resolve('答案');
    await asked;

    const single = setup('exam', { conversation: false });
    const one = single.session.askTyped('一');
    await settle();
    single.answers[0].resolve('1');
    await one;
    void single.session.askTyped('二');
    await settle();
    expect(single.backend.chatStream).toHaveBeenLastCalledWith(DEFAULT_API_CONFIG, 'K:二', []);
  });

  it('sends at most the last 6 exchanges and 8,000 characters of them', async () => {
    const { session, backend, answers } = setup('exam');
    for (let i = 0; i < 8; i += 1) {
      const asked = session.askTyped(`问题 ${i}`);
      await settle();
      answers[i].resolve(i === 6 ? '长'.repeat(7985) : `答案 ${i}`);
      await asked;
    }
    void session.askTyped('最后');
    await settle();
    const history = backend.chatStream.mock.calls.at(-1)![2];
    // The newest two fit (4 + 7,985 + 4 + 4 characters); a third (8 more) would pass 8,000.
    expect(history.map((exchange) => exchange.question)).toEqual(['问题 6', '问题 7']);

    const short = setup('exam');
    for (let i = 0; i < 8; i += 1) {
      const asked = short.session.askTyped(`问题 ${i}`);
      await settle();
      short.answers[i].resolve(`答案 ${i}`);
      await asked;
    }
    void short.session.askTyped('最后');
    await settle();
    const kept = short.backend.chatStream.mock.calls.at(-1)![2];
    expect(kept.map((exchange) => exchange.question)).toEqual([
      '问题 2',
      '问题 3',
      '问题 4',
      '问题 5',
      '问题 6',
      '问题 7',
    ]);
  });
});

describe('listening with the options', () => {
  async function listening(options: Partial<PracticeOptions> = {}, terms?: () => Promise<string>) {
    const env = setup('interview', options, terms);
    await env.session.toggleListening();
    return env;
  }
  async function hearQuestion(env: Awaited<ReturnType<typeof listening>>, source?: 'system') {
    for (let i = 0; i < 4; i += 1) env.session.onAudioChunk(voiced(source));
    env.session.onAudioChunk(quiet(source));
    await vi.advanceTimersByTimeAsync(700);
  }

  it('a heard follow-up carries the first exchange', async () => {
    const env = await listening();
    await hearQuestion(env);
    env.transcripts[0].resolve('请介绍一下你最近做的项目');
    await settle();
    env.answers[0].resolve('我做了推荐系统。');
    await settle();
    await hearQuestion(env);
    env.transcripts[1].resolve('这个项目里你遇到的最大困难是什么？');
    await settle();
    expect(env.backend.chatStream).toHaveBeenLastCalledWith(
      DEFAULT_API_CONFIG,
      'K:这个项目里你遇到的最大困难是什么？',
      [{ question: '请介绍一下你最近做的项目', answer: '我做了推荐系统。' }],
    );
  });

  it.each([
    [500, 499, 1],
    [2000, 1999, 1],
  ])('a pause of %i ms ends the utterance, not one of %i ms', async (pauseMs, shorter) => {
    const env = await listening({ pauseMs });
    expect(env.state().answer).toBe(
      `持续监听已开启。练习音频停顿约 ${(pauseMs / 1000).toFixed(1)} 秒后会自动识别并回答。`,
    );
    for (let i = 0; i < 4; i += 1) env.session.onAudioChunk(voiced());
    env.session.onAudioChunk(quiet());
    await vi.advanceTimersByTimeAsync(shorter - CHUNK_MS);
    expect(env.state().liveState).toBe('hearing');
    await vi.advanceTimersByTimeAsync(pauseMs - shorter);
    expect(env.state().liveState).toBe('transcribing');
    // The transcription that began after 300 ms of the pause is the utterance's.
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
  });

  it('"立即回答" ends the utterance mid-sentence; utterances waiting meanwhile become one question', async () => {
    const env = await listening();
    for (let i = 0; i < 5; i += 1) env.session.onAudioChunk(voiced());
    env.session.answerNow();
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
    expect(chunksIn(env.backend.transcribeAudio.mock.calls[0][1])).toBe(5);
    env.transcripts[0].resolve('请先介绍');
    await settle();
    // While the answer is made, the interviewer goes on in two breaths.
    await hearQuestion(env);
    for (let i = 0; i < 6; i += 1) env.session.onAudioChunk(voiced());
    env.session.onAudioChunk(quiet());
    await vi.advanceTimersByTimeAsync(700);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
    env.answers[0].resolve('好的');
    await settle();
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(2);
    // 4 voiced + 1 quiet, and 6 voiced + 1 quiet, kept whole by the trim margins.
    expect(chunksIn(env.backend.transcribeAudio.mock.calls[1][1])).toBe(12);
    env.transcripts[1].resolve('你的项目，以及你的角色');
    await settle();
    expect(env.backend.chatStream).toHaveBeenCalledTimes(2);
    expect(env.backend.chatStream.mock.calls[1][1]).toBe('K:你的项目，以及你的角色');
  });

  it("the candidate's words follow the last exchange in the next request and are never answered", async () => {
    const env = await listening({ microphone: true });
    expect(env.backend.startSystemAudioCapture).toHaveBeenCalledWith(true);
    await hearQuestion(env, 'system');
    env.transcripts[0].resolve('请介绍一下你最近做的项目');
    await settle();
    env.answers[0].resolve('推荐系统。');
    await settle();
    await vi.advanceTimersByTimeAsync(300);
    for (let i = 0; i < 4; i += 1) env.session.onAudioChunk(voiced('microphone'));
    env.session.onAudioChunk(quiet('microphone'));
    await vi.advanceTimersByTimeAsync(700);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(2);
    env.transcripts[1].resolve('我负责召回模块');
    await settle();
    expect(env.backend.chatStream).toHaveBeenCalledTimes(1);
    expect(env.state()).toMatchObject({
      candidateWords: '我负责召回模块',
      question: '请介绍一下你最近做的项目',
      liveState: 'listening',
    });
    await hearQuestion(env, 'system');
    env.transcripts[2].resolve('遇到的最大困难是什么？');
    await settle();
    expect(env.backend.chatStream.mock.calls[1][2]).toEqual([
      { question: '请介绍一下你最近做的项目', answer: '推荐系统。', reply: '我负责召回模块' },
    ]);
  });

  it('ignores the microphone while the interviewer is voiced and 300 ms after', async () => {
    const env = await listening({ microphone: true });
    // Without headphones the interviewer reaches the microphone too, here a chunk early.
    env.session.onAudioChunk(voiced('microphone'));
    for (let i = 0; i < 5; i += 1) {
      env.session.onAudioChunk(voiced('system'));
      env.session.onAudioChunk(voiced('microphone'));
      await vi.advanceTimersByTimeAsync(100);
    }
    env.session.onAudioChunk(quiet('system'));
    env.session.onAudioChunk(voiced('microphone'));
    await vi.advanceTimersByTimeAsync(150);
    env.session.onAudioChunk(voiced('microphone'));
    await vi.advanceTimersByTimeAsync(700);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
    expect(chunksIn(env.backend.transcribeAudio.mock.calls[0][1])).toBe(6);
    env.transcripts[0].resolve('问题');
    await settle();
    env.answers[0].resolve('答案');
    await settle();

    // Once the interviewer has been quiet for 300 ms, the candidate is heard.
    for (let i = 0; i < 4; i += 1) env.session.onAudioChunk(voiced('microphone'));
    env.session.onAudioChunk(quiet('microphone'));
    await vi.advanceTimersByTimeAsync(700);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(2);
    expect(chunksIn(env.backend.transcribeAudio.mock.calls[1][1])).toBe(5);
  });

  it('a lost microphone is told and listening goes on', async () => {
    const env = await listening({ microphone: true });
    env.session.onAudioError({
      message: '没有找到麦克风，本次只识别系统播放的声音。',
      source: 'microphone',
    });
    expect(env.state()).toMatchObject({
      listening: true,
      liveState: 'listening',
      microphoneNotice: '没有找到麦克风，本次只识别系统播放的声音。',
    });
    await hearQuestion(env, 'system');
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
  });

  it('sends the language and the knowledge terms only when chosen', async () => {
    const plain = await listening();
    await hearQuestion(plain);
    expect(plain.backend.transcribeAudio.mock.calls[0][2]).toEqual({});

    const terms = vi.fn(() => Promise.resolve('王小明、清华大学、Kubernetes'));
    const hinted = await listening({ speechLanguage: 'zh', knowledgeTerms: true }, terms);
    await hearQuestion(hinted);
    expect(hinted.backend.transcribeAudio.mock.calls[0][2]).toEqual({
      language: 'zh',
      prompt: '王小明、清华大学、Kubernetes',
    });
    expect(terms).toHaveBeenCalledTimes(1);

    const failing = await listening({ knowledgeTerms: true }, () =>
      Promise.reject(new Error('db')),
    );
    await hearQuestion(failing);
    expect(failing.backend.transcribeAudio.mock.calls[0][2]).toEqual({});
  });
});

describe('transcribing during the pause', () => {
  async function listening(options: Partial<PracticeOptions> = {}) {
    const env = setup('interview', options);
    await env.session.toggleListening();
    return env;
  }
  const speak = (env: Awaited<ReturnType<typeof listening>>, chunks: number) => {
    for (let i = 0; i < chunks; i += 1) env.session.onAudioChunk(voiced());
    env.session.onAudioChunk(quiet());
  };
  const requestIdOf = (env: Awaited<ReturnType<typeof listening>>, call: number) =>
    env.backend.transcribeAudio.mock.calls[call][3];

  it.each([
    ['before the pause has ended', 'early'],
    ['after the pause has ended', 'late'],
  ])(
    'the words so far go out after 300 ms of quiet; a transcript back %s is used at once',
    async (_, when) => {
      const env = await listening();
      speak(env, 4);
      await vi.advanceTimersByTimeAsync(299 - CHUNK_MS);
      expect(env.backend.transcribeAudio).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
      expect(requestIdOf(env, 0)).toMatch(/^early-/);
      expect(env.state()).toMatchObject({ liveState: 'hearing', busy: false });

      if (when === 'early') env.transcripts[0].resolve('请介绍一下你自己');
      await vi.advanceTimersByTimeAsync(400);
      expect(env.state().liveState).toBe(when === 'early' ? 'thinking' : 'transcribing');
      if (when === 'late') env.transcripts[0].resolve('请介绍一下你自己');
      await settle();
      expect(env.backend.chatStream).toHaveBeenCalledTimes(1);
      expect(env.backend.chatStream).toHaveBeenCalledWith(
        DEFAULT_API_CONFIG,
        'K:请介绍一下你自己',
        [],
      );
      expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
      expect(env.backend.cancelAiRequest).not.toHaveBeenCalled();
    },
  );

  it('voice coming back stops the early transcription; the whole utterance gets one answer', async () => {
    const env = await listening();
    speak(env, 4);
    await vi.advanceTimersByTimeAsync(300);
    const early = requestIdOf(env, 0)!;
    speak(env, 3); // the interviewer goes on
    expect(env.backend.cancelAiRequest).toHaveBeenCalledWith(early);
    // What the stopped transcription still brings back reaches nothing.
    env.transcripts[0].resolve('请介绍');
    await settle();
    expect(env.backend.chatStream).not.toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(700);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(2);
    const [, wav, , requestId] = env.backend.transcribeAudio.mock.calls[1];
    expect(requestId).not.toBe(early);
    // Everything said, both parts and the quiet between them.
    expect(chunksIn(wav)).toBeGreaterThan(chunksIn(env.backend.transcribeAudio.mock.calls[0][1]));
    env.transcripts[1].resolve('请介绍一下你最难的项目');
    await settle();
    expect(env.backend.chatStream).toHaveBeenCalledTimes(1);
    expect(env.backend.chatStream).toHaveBeenCalledWith(
      DEFAULT_API_CONFIG,
      'K:请介绍一下你最难的项目',
      [],
    );
  });

  it('a reset, or a stop of the answer, ends an early transcription with the rest', async () => {
    const env = await listening();
    speak(env, 4);
    await vi.advanceTimersByTimeAsync(300);
    env.session.reset();
    expect(env.backend.cancelAiRequest).toHaveBeenCalledWith(requestIdOf(env, 0));
    env.transcripts[0].resolve('请介绍一下你自己');
    await vi.advanceTimersByTimeAsync(700);
    expect(env.backend.chatStream).not.toHaveBeenCalled();
    expect(env.state().liveState).toBe('idle');

    // An utterance whose pause ended while a typed question was answered waits with its early
    // transcription; stopping that answer stops it too, and the utterance is transcribed anew.
    await env.session.toggleListening();
    speak(env, 4);
    await vi.advanceTimersByTimeAsync(300);
    void env.session.askTyped('打字的问题');
    await vi.advanceTimersByTimeAsync(400);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(2);
    env.session.stop();
    expect(env.backend.cancelAiRequests).toHaveBeenCalledTimes(1);
    env.transcripts[1].reject('已停止回答。');
    await vi.advanceTimersByTimeAsync(0);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(3);
    expect(requestIdOf(env, 2)).toBeUndefined();
    env.transcripts[2].resolve('请介绍一下你自己');
    await settle();
    expect(env.backend.chatStream).toHaveBeenLastCalledWith(
      DEFAULT_API_CONFIG,
      'K:请介绍一下你自己',
      [],
    );
    expect(env.state().answer).not.toBe('已停止回答。');
  });

  it('the pause counts from where the voice stopped inside the last voiced chunk', async () => {
    // Chunks of 100 ms, as the capture sends them; the last voiced one goes quiet after 40 ms.
    const chunk = (voicedMs: number) => {
      const bytes = new Uint8Array(3200);
      const view = new DataView(bytes.buffer);
      for (let i = 0; i < voicedMs * 16; i += 1) view.setInt16(i * 2, i % 2 ? 3000 : -3000, true);
      return { pcmBase64: bytesToBase64(bytes) };
    };
    const env = await listening();
    for (let i = 0; i < 3; i += 1) env.session.onAudioChunk(chunk(100));
    env.session.onAudioChunk(chunk(40));
    env.session.onAudioChunk(chunk(0)); // 160 ms of quiet so far
    await vi.advanceTimersByTimeAsync(139);
    expect(env.backend.transcribeAudio).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(399);
    expect(env.state().liveState).toBe('hearing');
    await vi.advanceTimersByTimeAsync(1);
    expect(env.state().liveState).toBe('transcribing');
  });

  it('no early transcription while an answer is being made; utterances waiting are one question', async () => {
    const env = await listening();
    speak(env, 4);
    await vi.advanceTimersByTimeAsync(700);
    env.transcripts[0].resolve('第一个问题');
    await settle();
    expect(env.state().busy).toBe(true);
    speak(env, 4);
    await vi.advanceTimersByTimeAsync(700);
    speak(env, 4);
    await vi.advanceTimersByTimeAsync(700);
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(1);
    env.answers[0].resolve('一');
    await settle();
    expect(env.backend.transcribeAudio).toHaveBeenCalledTimes(2);
    expect(requestIdOf(env, 1)).toBeUndefined();
  });
});
