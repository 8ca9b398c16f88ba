// Everything a practice window does with a question, apart from drawing it:
// the exam action, streamed fragments, reset, and the interview window's
// listening pipeline. The view renders the snapshot and forwards events.
import type { ApiConfig } from '../bridge';
import type { PracticeKind } from '../components/WindowBar';
import { errorText } from '../state/errorText';
import { makeHistoryRecord, type HistoryRecord } from '../state/history';
import { AnswerDocument } from './answerText';
import {
  base64ToBytes,
  bytesToBase64,
  chunkLevel,
  CONTINUE_LEVEL,
  encodeWav,
  START_LEVEL,
  trimSilence,
  type AudioChunk,
} from './audio';
import { markTime } from './timeMarks';

export type { PracticeKind };
export type LiveState =
  'idle' | 'listening' | 'hearing' | 'transcribing' | 'thinking' | 'done' | 'error';

export const SILENCE_MS = 700;
export const MAX_UTTERANCE_CHUNKS = 180;
export const PRE_ROLL_CHUNKS = 3;
export const MIN_UTTERANCE_CHUNKS = 3;
export const MIN_TRANSCRIPT_LENGTH = 2;

export const READY_TEXT: Record<PracticeKind, string> = {
  exam: '准备就绪。悬停下方“查题”1.2 秒开始识别。',
  interview: '准备就绪。悬停下方“监听”1.5 秒开始持续监听。',
};
export const LISTENING_TEXT = '持续监听已开启。练习音频停顿约 0.7 秒后会自动识别并回答。';
export const SCREENSHOT_LABEL = '截图内容';

export interface PracticeBackend {
  captureAndStream(config: ApiConfig, prompt: string): Promise<string>;
  chatStream(config: ApiConfig, question: string): Promise<string>;
  transcribeAudio(config: ApiConfig, wavBase64: string): Promise<string>;
  startSystemAudioCapture(): Promise<unknown>;
  stopSystemAudioCapture(): Promise<unknown>;
  // Ends the answers and transcriptions this window asked for; they fail with "已停止回答。".
  cancelAiRequests(): Promise<unknown>;
}

export interface SessionOptions {
  kind: PracticeKind;
  backend: PracticeBackend;
  withKnowledge: (question: string) => Promise<string>;
  config: () => ApiConfig;
  onRecord?: (record: HistoryRecord) => void;
  initialText?: string;
}

export interface SessionSnapshot {
  liveState: LiveState;
  answer: string;
  busy: boolean;
  listening: boolean;
  // The question being answered or answered last, as shown to the user; empty after a reset.
  question: string;
  // The answer read from a model, line by line, while it is shown; none for the texts the
  // window shows itself (ready texts, errors). It grows in place as fragments arrive.
  answerDocument: AnswerDocument | undefined;
}

export class PracticeSession {
  private liveState: LiveState = 'idle';
  private answer: string;
  private question = '';
  private document: AnswerDocument | undefined;
  private busy = false;
  private cancelled = false;
  // Numbers the questions; a reset or stop moves it on, so the outcome of a question in flight
  // finds itself outdated and reaches nothing.
  private turn = 0;
  // The backend's stop of the question before; a new question waits for it, so that none of the
  // stopped answer's fragments can land in the new one.
  private stopping: Promise<void> | undefined;
  private listening = false;
  private collecting = false;
  private utterance: AudioChunk[] = [];
  private preRoll: AudioChunk[] = [];
  private queue: AudioChunk[][] = [];
  private transcribing = false;
  private silenceTimer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;
  private readonly listeners = new Set<() => void>();
  private snapshotCache: SessionSnapshot | undefined;

  constructor(private readonly options: SessionOptions) {
    this.answer = options.initialText ?? READY_TEXT[options.kind];
  }

  snapshot(): SessionSnapshot {
    this.snapshotCache ??= {
      liveState: this.liveState,
      answer: this.answer,
      busy: this.busy,
      listening: this.listening,
      question: this.question,
      answerDocument: this.document,
    };
    return this.snapshotCache;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private redraw(): void {
    if (!this.disposed) for (const listener of this.listeners) listener();
  }

  private set(changes: Partial<SessionSnapshot>, redraw = true): void {
    if (changes.liveState !== undefined) this.liveState = changes.liveState;
    if (changes.answer !== undefined) {
      this.answer = changes.answer;
      this.document = changes.answerDocument;
    }
    if (changes.busy !== undefined) this.busy = changes.busy;
    if (changes.listening !== undefined) this.listening = changes.listening;
    if (changes.question !== undefined) this.question = changes.question;
    this.snapshotCache = undefined;
    if (redraw) this.redraw();
  }

  // ---------------------------------------------------------------- asking

  onAnswerDelta(payload: { delta?: unknown; reset?: unknown }): void {
    if (this.cancelled) return;
    const delta = typeof payload?.delta === 'string' ? payload.delta : '';
    // Only the new fragment is read: a long answer costs no more per fragment than a short one.
    if (payload?.reset || !this.document) {
      this.document = AnswerDocument.of(payload?.reset ? delta : this.answer + delta);
    } else {
      this.document.push(delta);
    }
    this.set({ answer: this.document.text(), answerDocument: this.document });
  }

  examAction(): Promise<void> {
    return this.ask('', true, SCREENSHOT_LABEL);
  }

  // A question typed into the window: answered like a transcript, without a screenshot.
  askTyped(question: string): Promise<void> {
    return this.ask(question, false);
  }

  async ask(question: string, screenshot: boolean, label?: string): Promise<void> {
    if ((!question.trim() && !screenshot) || this.busy) return;
    const trimmed = question.trim();
    const shown = label || trimmed;
    const turn = ++this.turn;
    const knowledge = this.readKnowledge(trimmed);
    // The window redraws once the question has left: a redraw holds up the knowledge base's
    // answer for as long as it takes.
    this.set({ busy: true, answer: '', liveState: 'thinking', question: shown }, false);
    if (this.stopping) {
      this.redraw();
      await this.stopping;
    }
    if (turn !== this.turn) return;
    this.cancelled = false;
    try {
      const prompt = await knowledge;
      markTime('vireo-question-sent');
      const { backend } = this.options;
      const asked = screenshot
        ? backend.captureAndStream(this.options.config(), prompt)
        : backend.chatStream(this.options.config(), prompt);
      this.redraw();
      const reply = await asked;
      if (turn === this.turn) this.finishAnswer(shown, reply);
    } catch (error) {
      if (turn === this.turn) this.set({ answer: errorText(error), liveState: 'error' });
    } finally {
      if (turn === this.turn) {
        this.set({ busy: false });
        // Utterances heard while a typed question was answered come next.
        if (this.queue.length > 0) setTimeout(() => void this.processQueue(), 0);
      }
    }
  }

  private readKnowledge(question: string): Promise<string> {
    // Runs up to the read's first wait at once; a throw fails the question like a rejection.
    const read = (async () => this.options.withKnowledge(question))();
    // A question given up before its prompt is needed leaves the read unheard.
    read.catch(() => {});
    return read;
  }

  private finishAnswer(question: string, reply: string): void {
    let document = AnswerDocument.of(String(reply ?? ''));
    const answer = document.text();
    // Usually the reply is what the fragments built: the view then has nothing to redo.
    if (this.document && this.document.text() === answer) document = this.document;
    this.set({ answer, answerDocument: document, liveState: 'done' });
    this.options.onRecord?.(makeHistoryRecord(this.options.kind, question, answer));
  }

  reset(): void {
    this.cancelled = true;
    this.stopQuestion();
    if (this.listening) this.options.backend.stopSystemAudioCapture().catch(() => {});
    this.clearListening();
    this.set({
      listening: false,
      answer: READY_TEXT[this.options.kind],
      liveState: 'idle',
      question: '',
    });
  }

  // The stop control: the answer so far stays, nothing more of it arrives, and listening (if on)
  // goes on with the next utterance.
  stop(): void {
    if (!this.busy) return;
    this.cancelled = true;
    this.stopQuestion();
    if (!this.answer) this.set({ answer: READY_TEXT[this.options.kind] });
    this.set({ liveState: this.listening ? 'listening' : 'idle' });
    if (this.queue.length > 0) setTimeout(() => void this.processQueue(), 0);
  }

  // Ends the question in flight here and in the backend; the window is free at once.
  private stopQuestion(): void {
    this.turn += 1;
    if (this.busy) {
      const stopped: Promise<void> = this.options.backend.cancelAiRequests().then(
        () => {
          if (this.stopping === stopped) this.stopping = undefined;
        },
        () => {
          if (this.stopping === stopped) this.stopping = undefined;
        },
      );
      this.stopping = stopped;
    }
    this.transcribing = false;
    this.set({ busy: false });
  }

  // ------------------------------------------------------------- listening

  async toggleListening(): Promise<void> {
    if (this.listening) {
      this.endUtterance();
      try {
        await this.options.backend.stopSystemAudioCapture();
        this.set({ listening: false });
        if (!this.transcribing && this.queue.length === 0) this.set({ liveState: 'done' });
      } catch (error) {
        this.set({ listening: false, answer: errorText(error), liveState: 'error' });
      }
      return;
    }
    if (this.busy) return;
    this.clearListening();
    try {
      await this.options.backend.startSystemAudioCapture();
      this.set({ listening: true, liveState: 'listening', answer: LISTENING_TEXT, question: '' });
    } catch (error) {
      this.set({ answer: errorText(error), liveState: 'error' });
    }
  }

  onAudioError(payload: unknown): void {
    this.stopSilenceTimer();
    const message =
      typeof payload === 'object' && payload !== null && 'message' in payload
        ? payload.message
        : payload;
    const text = typeof message === 'string' ? message : JSON.stringify(message);
    this.set({ liveState: 'error', answer: text, listening: false });
  }

  onAudioChunk(payload: { pcmBase64?: unknown }): void {
    // Chunks still in flight after the capture was stopped belong to nobody.
    if (!this.listening) return;
    let bytes: Uint8Array;
    try {
      bytes = base64ToBytes(typeof payload?.pcmBase64 === 'string' ? payload.pcmBase64 : '');
    } catch {
      return;
    }
    const chunk: AudioChunk = { bytes, level: chunkLevel(bytes) };
    if (chunk.level >= START_LEVEL || (this.collecting && chunk.level >= CONTINUE_LEVEL)) {
      if (!this.collecting) {
        this.collecting = true;
        this.utterance = this.preRoll;
        this.preRoll = [];
      }
      this.stopSilenceTimer();
      this.utterance.push(chunk);
      if (!this.busy) this.set({ liveState: 'hearing' });
    } else if (this.collecting) {
      this.utterance.push(chunk);
      this.silenceTimer ??= setTimeout(() => this.endUtterance(), SILENCE_MS);
    } else {
      this.preRoll.push(chunk);
      if (this.preRoll.length > PRE_ROLL_CHUNKS) this.preRoll.shift();
      if (!this.busy) this.set({ liveState: 'listening' });
    }
    if (this.utterance.length >= MAX_UTTERANCE_CHUNKS) this.endUtterance();
  }

  private stopSilenceTimer(): void {
    if (this.silenceTimer !== undefined) clearTimeout(this.silenceTimer);
    this.silenceTimer = undefined;
  }

  private clearListening(): void {
    this.stopSilenceTimer();
    this.utterance = [];
    this.preRoll = [];
    this.queue = [];
    this.collecting = false;
  }

  private endUtterance(): void {
    this.stopSilenceTimer();
    if (!this.collecting) return;
    const trimmed = trimSilence(this.utterance);
    this.utterance = [];
    this.preRoll = [];
    this.collecting = false;
    if (trimmed.length >= MIN_UTTERANCE_CHUNKS) {
      this.queue.push(trimmed);
      void this.processQueue();
    }
  }

  private async processQueue(): Promise<void> {
    if (this.transcribing || this.busy || this.queue.length === 0) return;
    const utterance = this.queue.shift()!;
    const turn = ++this.turn;
    this.transcribing = true;
    this.set({ busy: true, liveState: 'transcribing' });
    if (this.stopping) await this.stopping;
    if (turn !== this.turn) return;
    this.cancelled = false;
    const { backend } = this.options;
    try {
      const wav = bytesToBase64(encodeWav(utterance.map((chunk) => chunk.bytes)));
      const transcript = String(
        (await backend.transcribeAudio(this.options.config(), wav)) ?? '',
      ).trim();
      if (turn !== this.turn) {
        // A reset or stop dropped this utterance; its outcome reaches nothing.
      } else if (transcript.length < MIN_TRANSCRIPT_LENGTH) {
        this.set({ liveState: this.listening ? 'listening' : 'idle' });
      } else {
        this.set({ answer: '', liveState: 'thinking', question: transcript });
        const question = await this.options.withKnowledge(transcript);
        const reply = await backend.chatStream(this.options.config(), question);
        if (turn === this.turn) this.finishAnswer(transcript, reply);
      }
    } catch (error) {
      if (turn === this.turn) this.set({ answer: errorText(error), liveState: 'error' });
    }
    if (turn !== this.turn) return;
    this.transcribing = false;
    this.set({ busy: false });
    if (this.queue.length > 0) {
      setTimeout(() => void this.processQueue(), 0);
    } else if (this.listening) {
      this.set({ liveState: 'listening' });
    }
  }

  // The view went away: no timer survives it and capture does not run on.
  dispose(): void {
    this.stopSilenceTimer();
    if (this.listening) this.options.backend.stopSystemAudioCapture().catch(() => {});
    this.listening = false;
    this.disposed = true;
    this.listeners.clear();
  }
}
