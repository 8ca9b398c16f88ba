// Cuts one source's stream of audio chunks into utterances at pauses: a voiced chunk starts an
// utterance (with the quiet chunks just before it), a pause of the chosen length ends it, and very
// long speech is cut into pieces.
import {
  CONTINUE_LEVEL,
  quietTailMs,
  SAMPLE_RATE,
  START_LEVEL,
  trimSilence,
  type AudioChunk,
} from './audio';

export const MAX_UTTERANCE_CHUNKS = 180;
export const PRE_ROLL_CHUNKS = 3;
export const MIN_UTTERANCE_CHUNKS = 3;
// A pause this long may already be the end: what was said so far can be transcribed while the
// rest of the pause is waited out.
export const EARLY_PAUSE_MS = 300;

// What a chunk was to the utterance being cut.
export type ChunkKind = 'voiced' | 'pause' | 'between';

export interface CutterOptions {
  pauseMs: () => number;
  // A finished utterance, trimmed to its voiced part; shorter ones are dropped.
  onUtterance: (chunks: AudioChunk[]) => void;
  // The utterance has been quiet for EARLY_PAUSE_MS: what it holds so far, trimmed as it would be
  // if it ended now. Unless `onResume` follows, the utterance ends with exactly these voiced chunks.
  onQuiet?: (chunks: AudioChunk[]) => void;
  // Voice came back after `onQuiet`: the utterance goes on.
  onResume?: () => void;
}

// How long a chunk of 16-bit mono samples sounds.
const chunkMs = (chunk: AudioChunk) => (chunk.bytes.length / 2 / SAMPLE_RATE) * 1000;

export class UtteranceCutter {
  private collecting = false;
  private utterance: AudioChunk[] = [];
  private preRoll: AudioChunk[] = [];
  private silenceTimer: ReturnType<typeof setTimeout> | undefined;
  private quietTimer: ReturnType<typeof setTimeout> | undefined;
  private quietHeard = false;
  // How long the last voiced chunk ended in quiet: the pause began there.
  private voiceTailMs = 0;

  constructor(private readonly options: CutterOptions) {}

  get isCollecting(): boolean {
    return this.collecting;
  }

  push(chunk: AudioChunk): ChunkKind {
    let kind: ChunkKind;
    if (chunk.level >= START_LEVEL || (this.collecting && chunk.level >= CONTINUE_LEVEL)) {
      if (!this.collecting) {
        this.collecting = true;
        this.utterance = this.preRoll;
        this.preRoll = [];
      }
      this.stopTimer();
      if (this.quietHeard) {
        this.quietHeard = false;
        this.options.onResume?.();
      }
      this.utterance.push(chunk);
      this.voiceTailMs = quietTailMs(chunk.bytes);
      kind = 'voiced';
    } else if (this.collecting) {
      // Later quiet chunks do not restart the pause; only a voiced one stops it.
      this.utterance.push(chunk);
      if (this.silenceTimer === undefined) {
        // The pause began where the voice stopped in the chunk before, not when this one arrived.
        const quietMs = this.voiceTailMs + chunkMs(chunk);
        const pauseMs = this.options.pauseMs();
        this.silenceTimer = setTimeout(() => this.end(), Math.max(0, pauseMs - quietMs));
        if (this.options.onQuiet && pauseMs > EARLY_PAUSE_MS) {
          this.quietTimer = setTimeout(() => this.quiet(), Math.max(0, EARLY_PAUSE_MS - quietMs));
        }
      }
      kind = 'pause';
    } else {
      this.preRoll.push(chunk);
      if (this.preRoll.length > PRE_ROLL_CHUNKS) this.preRoll.shift();
      kind = 'between';
    }
    if (this.utterance.length >= MAX_UTTERANCE_CHUNKS) this.end();
    return kind;
  }

  private quiet(): void {
    this.quietTimer = undefined;
    const trimmed = trimSilence(this.utterance);
    if (trimmed.length < MIN_UTTERANCE_CHUNKS) return;
    this.quietHeard = true;
    this.options.onQuiet?.(trimmed);
  }

  // Ends the utterance now, as a pause would.
  end(): void {
    this.stopTimer();
    this.quietHeard = false;
    if (!this.collecting) return;
    const trimmed = trimSilence(this.utterance);
    this.utterance = [];
    this.preRoll = [];
    this.collecting = false;
    if (trimmed.length >= MIN_UTTERANCE_CHUNKS) this.options.onUtterance(trimmed);
  }

  // Forgets everything heard, without an utterance.
  clear(): void {
    this.stopTimer();
    this.quietHeard = false;
    this.utterance = [];
    this.preRoll = [];
    this.collecting = false;
  }

  private stopTimer(): void {
    if (this.silenceTimer !== undefined) clearTimeout(this.silenceTimer);
    if (this.quietTimer !== undefined) clearTimeout(this.quietTimer);
    this.silenceTimer = undefined;
    this.quietTimer = undefined;
  }
}
