// Everything a practice window does with a question, apart from drawing it:
// the exam action, streamed fragments, reset, and the interview window's
// listening pipeline. The view renders the snapshot and forwards events.
import type { ApiConfig, Exchange, MonitorChoice, TranscriptionHints } from '../bridge';
import type { PracticeKind } from '../components/WindowBar';
import { errorText } from '../state/errorText';
import { makeHistoryRecord, type HistoryRecord } from '../state/history';
import {
  DEFAULT_PRACTICE_OPTIONS,
  normalizePauseMs,
  pauseSeconds,
  type PracticeOptions,
} from '../state/practiceOptions';
import { AnswerDocument } from './answerText';
import { base64ToBytes, bytesToBase64, chunkLevel, encodeWav, type AudioChunk } from './audio';
import { Conversation } from './conversation';
import { markTime } from './timeMarks';
import { UtteranceCutter } from './utterances';

export type { PracticeKind };
export type LiveState =
  'idle' | 'listening' | 'hearing' | 'transcribing' | 'thinking' | 'done' | 'error';

export const MIN_TRANSCRIPT_LENGTH = 2;
// The interviewer's voice reaches a microphone without headphones too: the microphone is not
// listened to while the system audio is voiced and this long after.
export const MICROPHONE_HOLD_MS = 300;

export const READY_TEXT: Record<PracticeKind, string> = {
  exam: '准备就绪。悬停下方“查题”1.2 秒开始识别。',
  interview: '准备就绪。悬停下方“监听”1.5 秒开始持续监听。',
};
export function listeningText(pauseMs: number = DEFAULT_PRACTICE_OPTIONS.pauseMs): string {
  return `持续监听已开启。练习音频停顿约 ${pauseSeconds(pauseMs)} 秒后会自动识别并回答。`;
}
export const LISTENING_TEXT = listeningText();
export const SCREENSHOT_LABEL = '截图内容';

// A question may run over several screens: "续截" adds one, "查题" takes the last and asks.
export const MAX_SCREENS = 4;
export function screensTakenText(count: number): string {
  return `已截取 ${count} 张，悬停“查题”一起提问`;
}
export const SCREENS_FULL_TEXT = `已截取 ${MAX_SCREENS - 1} 张，最多 ${MAX_SCREENS} 张：请悬停“查题”一起提问。`;

export interface PracticeBackend {
  // `images`: the screens captured before for this question, oldest first.
  captureAndStream(
    config: ApiConfig,
    prompt: string,
    history: Exchange[],
    images: string[],
    monitor: MonitorChoice,
  ): Promise<string>;
  captureScreenshot(monitor: MonitorChoice): Promise<string>;
  chatStream(config: ApiConfig, question: string, history: Exchange[]): Promise<string>;
  transcribeAudio(
    config: ApiConfig,
    wavBase64: string,
    hints: TranscriptionHints,
    requestId?: string,
  ): Promise<string>;
  startSystemAudioCapture(microphone: boolean): Promise<unknown>;
  stopSystemAudioCapture(): Promise<unknown>;
  // Ends the answers and transcriptions this window asked for; they fail with "已停止回答。".
  cancelAiRequests(): Promise<unknown>;
  // Ends the one request named `requestId`, also when it has not begun yet.
  cancelAiRequest(requestId: string): Promise<unknown>;
  // Opens connections to the service ahead of the next question.
  warmServiceConnections(config: ApiConfig): Promise<unknown>;
}

// The transcription of an utterance's words so far, sent while its pause goes on.
interface EarlyTranscript {
  requestId: string;
  transcript: Promise<string>;
}

// An utterance waiting to be answered, with the transcription that its pause started, if any.
interface HeardUtterance {
  chunks: AudioChunk[];
  early?: EarlyTranscript;
}

export interface SessionOptions {
  kind: PracticeKind;
  backend: PracticeBackend;
  withKnowledge: (question: string) => Promise<string>;
  config: () => ApiConfig;
  options?: () => PracticeOptions;
  // The knowledge base's distinctive terms, for the speech model's prompt.
  speechTerms?: () => Promise<string>;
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
  // What the candidate said last, heard through the microphone; empty after a reset.
  candidateWords: string;
  // Why the microphone is not heard, while the system audio still is.
  microphoneNotice: string;
  // What a reasoning model thought before this answer; shown apart, never kept in the history.
  reasoning: string;
  // When the first thought of this answer arrived (ms since the epoch); none while none has.
  thinkingSince: number | undefined;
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
  private readonly conversation = new Conversation();
  private readonly speaker: UtteranceCutter;
  private readonly candidate: UtteranceCutter;
  private queue: HeardUtterance[] = [];
  private transcribing = false;
  // The transcription of the utterance in its pause; at most one at a time.
  private early: EarlyTranscript | undefined;
  private requests = 0;
  // The candidate's utterances wait for their own transcription; they are never answered.
  private candidateQueue: AudioChunk[][] = [];
  private candidateTranscribing = false;
  // Moves on with every reset, so a transcription of the candidate from before reaches nothing.
  private candidateTurn = 0;
  private candidateWords = '';
  // Counts the stops: each ends the window's requests in the backend, the candidate's included.
  private stops = 0;
  private microphoneNotice = '';
  private reasoning = '';
  private thinkingSince: number | undefined;
  // The screens "续截" took for the question "查题" will ask, oldest first.
  private screens: string[] = [];
  private speakerVoicedAt = Number.NEGATIVE_INFINITY;
  // The speech model's prompt for this listening session, read once when it starts.
  private terms: Promise<string> | undefined;
  private disposed = false;
  private readonly listeners = new Set<() => void>();
  private snapshotCache: SessionSnapshot | undefined;

  constructor(private readonly options: SessionOptions) {
    this.answer = options.initialText ?? READY_TEXT[options.kind];
    const pauseMs = () => normalizePauseMs(this.practiceOptions().pauseMs);
    this.speaker = new UtteranceCutter({
      pauseMs,
      onUtterance: (chunks) => {
        // Nothing was said after the early transcription's words: it is this utterance's.
        const early = this.early;
        this.early = undefined;
        this.queue.push({ chunks, early });
        void this.processQueue();
      },
      onQuiet: (chunks) => this.transcribeEarly(chunks),
      onResume: () => this.dropEarly(),
    });
    this.candidate = new UtteranceCutter({
      pauseMs,
      onUtterance: (utterance) => {
        this.candidateQueue.push(utterance);
        void this.processCandidateQueue();
      },
    });
  }

  private practiceOptions(): PracticeOptions {
    return this.options.options?.() ?? DEFAULT_PRACTICE_OPTIONS;
  }

  // The exchanges a new question goes out with: none when the user asked for single questions.
  private history(): Exchange[] {
    return this.practiceOptions().conversation ? this.conversation.history() : [];
  }

  snapshot(): SessionSnapshot {
    this.snapshotCache ??= {
      liveState: this.liveState,
      answer: this.answer,
      busy: this.busy,
      listening: this.listening,
      question: this.question,
      answerDocument: this.document,
      candidateWords: this.candidateWords,
      microphoneNotice: this.microphoneNotice,
      reasoning: this.reasoning,
      thinkingSince: this.thinkingSince,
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
      // A text of the window's own (a new question, an error, a reset) ends the thoughts before it.
      if (changes.answerDocument === undefined) {
        this.reasoning = '';
        this.thinkingSince = undefined;
      }
    }
    if (changes.busy !== undefined) this.busy = changes.busy;
    if (changes.listening !== undefined) this.listening = changes.listening;
    if (changes.question !== undefined) this.question = changes.question;
    if (changes.candidateWords !== undefined) this.candidateWords = changes.candidateWords;
    if (changes.microphoneNotice !== undefined) this.microphoneNotice = changes.microphoneNotice;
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

  // A reasoning model's thoughts stream before its answer. The window shows that it thinks, and
  // the thoughts themselves only when the user asked to see them.
  onReasoningDelta(payload: { delta?: unknown; reset?: unknown }): void {
    if (this.cancelled || !this.busy) return;
    const delta = typeof payload?.delta === 'string' ? payload.delta : '';
    this.reasoning = payload?.reset ? delta : this.reasoning + delta;
    const started = this.thinkingSince === undefined;
    if (started) this.thinkingSince = Date.now();
    this.snapshotCache = undefined;
    if (started || this.practiceOptions().showReasoning) this.redraw();
  }

  examAction(): Promise<void> {
    const count = this.screens.length + 1;
    return this.ask('', true, count > 1 ? `${SCREENSHOT_LABEL}（${count} 张）` : SCREENSHOT_LABEL);
  }

  // "续截": the screen as it is now joins the next "查题", which asks about all of them at once.
  async continueCapture(): Promise<void> {
    if (this.busy) return;
    if (this.screens.length >= MAX_SCREENS - 1) {
      this.set({ answer: SCREENS_FULL_TEXT, liveState: 'idle' });
      return;
    }
    const turn = this.turn;
    this.set({ busy: true });
    try {
      const screen = await this.options.backend.captureScreenshot(
        this.practiceOptions().screenshotMonitor,
      );
      if (turn !== this.turn) return;
      this.screens.push(screen);
      this.set({ answer: screensTakenText(this.screens.length), liveState: 'idle' });
    } catch (error) {
      if (turn === this.turn) this.set({ answer: errorText(error), liveState: 'error' });
    } finally {
      if (turn === this.turn) this.set({ busy: false });
    }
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
      // Given up while the knowledge base was read: nothing is asked.
      if (turn !== this.turn) return;
      markTime('vireo-question-sent');
      const { backend } = this.options;
      const history = this.history();
      this.conversation.begin(shown);
      const asked = screenshot
        ? backend.captureAndStream(
            this.options.config(),
            prompt,
            history,
            [...this.screens],
            this.practiceOptions().screenshotMonitor,
          )
        : backend.chatStream(this.options.config(), prompt, history);
      this.redraw();
      const reply = await asked;
      if (turn === this.turn) this.finishAnswer(shown, reply);
    } catch (error) {
      if (turn === this.turn) {
        this.conversation.abandon();
        this.set({ answer: errorText(error), liveState: 'error' });
      }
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
    // The screens went with this question; the next one starts with none.
    this.screens = [];
    this.conversation.finish(answer);
    this.options.onRecord?.(
      makeHistoryRecord(this.options.kind, question, answer, Date.now(), this.conversation.id),
    );
  }

  // Also the start of a new conversation.
  reset(): void {
    this.cancelled = true;
    this.stopQuestion();
    if (this.listening) this.options.backend.stopSystemAudioCapture().catch(() => {});
    this.clearListening();
    this.conversation.clear();
    this.screens = [];
    this.set({
      listening: false,
      answer: READY_TEXT[this.options.kind],
      liveState: 'idle',
      question: '',
      candidateWords: '',
      microphoneNotice: '',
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
    this.stops += 1;
    this.conversation.abandon();
    if (this.busy) {
      // The stop ends every request of the window, the early transcriptions with them.
      this.early = undefined;
      for (const waiting of this.queue) waiting.early = undefined;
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
      this.speaker.end();
      this.candidate.end();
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
    const options = this.practiceOptions();
    this.terms = options.knowledgeTerms ? this.readTerms() : undefined;
    this.warmConnections();
    try {
      await this.options.backend.startSystemAudioCapture(options.microphone);
      this.set({
        listening: true,
        liveState: 'listening',
        answer: listeningText(options.pauseMs),
        question: '',
        microphoneNotice: '',
      });
    } catch (error) {
      this.set({ answer: errorText(error), liveState: 'error' });
    }
  }

  private readTerms(): Promise<string> {
    const read = (async () => (await this.options.speechTerms?.()) ?? '')();
    // Without terms the speech model still hears the question.
    return read.catch(() => '');
  }

  // The utterance's transcript, trimmed, for the interviewer's and the candidate's words alike.
  private async transcribe(utterance: AudioChunk[], requestId?: string): Promise<string> {
    const wav = bytesToBase64(encodeWav(utterance.map((chunk) => chunk.bytes)));
    const hints: TranscriptionHints = {};
    const language = this.practiceOptions().speechLanguage;
    if (language) hints.language = language;
    // Without terms to wait for, the upload leaves at once.
    const prompt = this.terms ? await this.terms : '';
    if (prompt) hints.prompt = prompt;
    const transcript = await this.options.backend.transcribeAudio(
      this.options.config(),
      wav,
      hints,
      requestId,
    );
    return String(transcript ?? '').trim();
  }

  onAudioError(payload: unknown): void {
    const message =
      typeof payload === 'object' && payload !== null && 'message' in payload
        ? payload.message
        : payload;
    const text = typeof message === 'string' ? message : JSON.stringify(message);
    // Only the microphone stopped: the interviewer is still heard.
    if ((payload as { source?: unknown } | null)?.source === 'microphone') {
      this.candidate.clear();
      this.set({ microphoneNotice: text });
      return;
    }
    this.speaker.clear();
    this.candidate.clear();
    this.set({ liveState: 'error', answer: text, listening: false });
  }

  onAudioChunk(payload: { pcmBase64?: unknown; source?: unknown }): void {
    // Chunks still in flight after the capture was stopped belong to nobody.
    if (!this.listening) return;
    let bytes: Uint8Array;
    try {
      bytes = base64ToBytes(typeof payload?.pcmBase64 === 'string' ? payload.pcmBase64 : '');
    } catch {
      return;
    }
    const chunk: AudioChunk = { bytes, level: chunkLevel(bytes) };
    if (payload?.source === 'microphone') {
      // What the microphone took up while the interviewer spoke is most likely the interviewer:
      // it is dropped, together with the utterance it fell into.
      if (Date.now() - this.speakerVoicedAt < MICROPHONE_HOLD_MS) this.candidate.clear();
      else this.candidate.push(chunk);
      return;
    }
    const kind = this.speaker.push(chunk);
    if (kind === 'voiced') this.speakerVoicedAt = Date.now();
    if (this.busy) return;
    if (kind === 'voiced') this.set({ liveState: 'hearing' });
    else if (kind === 'between') this.set({ liveState: 'listening' });
  }

  // The interviewer has paused: unless the answer is already waited for, what was said so far is
  // transcribed now, so that the transcript is there or nearly when the pause has lasted long enough.
  private transcribeEarly(chunks: AudioChunk[]): void {
    if (this.early || this.busy || this.transcribing || this.queue.length > 0) return;
    const requestId = `early-${++this.requests}`;
    const transcript = this.transcribe(chunks, requestId);
    // Dropped when the voice comes back: its failure, too, reaches nobody.
    transcript.catch(() => {});
    this.early = { requestId, transcript };
  }

  private dropEarly(): void {
    this.stopEarly(this.early);
    this.early = undefined;
  }

  // Its connection closes and its outcome is ignored.
  private stopEarly(early: EarlyTranscript | undefined): void {
    if (early) this.options.backend.cancelAiRequest(early.requestId).catch(() => {});
  }

  // Connections to the service are opened before the first question needs them.
  warmConnections(): void {
    this.options.backend.warmServiceConnections(this.options.config()).catch(() => {});
  }

  // "立即回答": what the interviewer has said since the last answer is the question, now.
  answerNow(): void {
    if (this.listening) this.speaker.end();
  }

  private clearListening(): void {
    this.speaker.clear();
    this.candidate.clear();
    this.dropEarly();
    for (const waiting of this.queue) this.stopEarly(waiting.early);
    this.queue = [];
    this.candidateQueue = [];
    this.candidateTurn += 1;
    this.candidateTranscribing = false;
  }

  // Everything waiting is one question: an interviewer who pauses while an answer is being made
  // has gone on with the same question.
  private async processQueue(): Promise<void> {
    if (this.transcribing || this.busy || this.queue.length === 0) return;
    const waiting = this.queue.splice(0);
    // Several utterances are one question, transcribed as one; an early transcription of one of
    // them alone is of no use then.
    const early = waiting.length === 1 ? waiting[0].early : undefined;
    if (!early) for (const utterance of waiting) this.stopEarly(utterance.early);
    const turn = ++this.turn;
    this.transcribing = true;
    this.set({ busy: true, liveState: 'transcribing' });
    if (this.stopping) await this.stopping;
    if (turn !== this.turn) return;
    this.cancelled = false;
    const { backend } = this.options;
    try {
      const transcript = await (early?.transcript ??
        this.transcribe(waiting.flatMap((utterance) => utterance.chunks)));
      if (turn !== this.turn) {
        // A reset or stop dropped this utterance; its outcome reaches nothing.
      } else if (transcript.length < MIN_TRANSCRIPT_LENGTH) {
        this.set({ liveState: this.listening ? 'listening' : 'idle' });
      } else {
        this.set({ answer: '', liveState: 'thinking', question: transcript });
        const question = await this.options.withKnowledge(transcript);
        if (turn !== this.turn) return;
        const history = this.history();
        this.conversation.begin(transcript);
        const reply = await backend.chatStream(this.options.config(), question, history);
        if (turn === this.turn) this.finishAnswer(transcript, reply);
      }
    } catch (error) {
      if (turn === this.turn) {
        this.conversation.abandon();
        this.set({ answer: errorText(error), liveState: 'error' });
      }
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

  // The candidate's words join the conversation after the question asked last; they are shown,
  // and go out with the next question, but are never answered by themselves.
  private async processCandidateQueue(): Promise<void> {
    if (this.candidateTranscribing || this.candidateQueue.length === 0) return;
    const utterance = this.candidateQueue.splice(0).flat();
    const turn = this.candidateTurn;
    const stops = this.stops;
    this.candidateTranscribing = true;
    try {
      const words = await this.transcribe(utterance);
      if (turn !== this.candidateTurn) return;
      if (words.length >= MIN_TRANSCRIPT_LENGTH) {
        this.conversation.hear(words);
        this.set({ candidateWords: words });
      }
    } catch (error) {
      // A question stopped meanwhile stops this transcription too: that is no failure to show.
      if (turn === this.candidateTurn && this.listening && stops === this.stops) {
        this.set({ microphoneNotice: `我的回答识别失败：${errorText(error)}` });
      }
    } finally {
      if (turn === this.candidateTurn) {
        this.candidateTranscribing = false;
        if (this.candidateQueue.length > 0) setTimeout(() => void this.processCandidateQueue(), 0);
      }
    }
  }

  // The view went away: no timer survives it and capture does not run on.
  dispose(): void {
    this.dropEarly();
    this.speaker.clear();
    this.candidate.clear();
    if (this.listening) this.options.backend.stopSystemAudioCapture().catch(() => {});
    this.listening = false;
    this.disposed = true;
    this.listeners.clear();
  }
}
