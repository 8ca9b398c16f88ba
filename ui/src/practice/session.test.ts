import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_API_CONFIG } from '../state/apiConfig';
import type { HistoryRecord } from '../state/history';
import { base64ToBytes, bytesToBase64 } from './audio';
import { LISTENING_TEXT, PracticeSession, READY_TEXT, type PracticeBackend } from './session';

// A chunk of 160 samples whose level is just at or above the given RMS.
function pcm(level: number): { pcmBase64: string } {
  const value = Math.ceil(level * 32768);
  const bytes = new Uint8Array(320);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < 160; i += 1) view.setInt16(i * 2, i % 2 ? value : -value, true);
  return { pcmBase64: bytesToBase64(bytes) };
}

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

function setup(kind: 'exam' | 'interview' = 'interview') {
  const transcripts: Deferred<string>[] = [];
  const answers: Deferred<string>[] = [];
  const backend = {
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
  } satisfies PracticeBackend;
  const records: HistoryRecord[] = [];
  const session = new PracticeSession({
    kind,
    backend,
    withKnowledge: (q) => Promise.resolve(q ? `K:${q}` : ''),
    config: () => DEFAULT_API_CONFIG,
    onRecord: (record) => records.push(record),
  });
  return { session, backend, transcripts, answers, records, state: () => session.snapshot() };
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
    expect(backend.captureAndStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, '');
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
    expect(backend.chatStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, 'K:什么是 TCP？');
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
    expect(backend.chatStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, '什么是 TCP？');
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
    const { session, backend } = await listening();
    session.onAudioChunk(pcm(0.02));
    session.onAudioChunk(pcm(0.006));
    await vi.advanceTimersByTimeAsync(600);
    session.onAudioChunk(pcm(0.008)); // stops the timer
    await vi.advanceTimersByTimeAsync(600);
    expect(backend.transcribeAudio).not.toHaveBeenCalled();
    session.onAudioChunk(pcm(0.006)); // starts it again
    await vi.advanceTimersByTimeAsync(400);
    session.onAudioChunk(pcm(0.006)); // does not restart it
    await vi.advanceTimersByTimeAsync(299);
    expect(backend.transcribeAudio).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.transcribeAudio).toHaveBeenCalledTimes(1);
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
    expect(backend.chatStream).toHaveBeenCalledWith(DEFAULT_API_CONFIG, 'K:请介绍一下你自己');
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
