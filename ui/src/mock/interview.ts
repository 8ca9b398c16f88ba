// The mock interview's rules that do not need a browser: which voices count as
// Chinese, how long a recording is said to be, what replacing one releases,
// and the review's counts.

export const RATE_MIN = 0.7;
export const RATE_MAX = 1.25;
export const RATE_STEP = 0.05;
export const DEFAULT_RATE = 0.95;

export function formatRate(rate: number): string {
  return `${rate.toFixed(2)}×`;
}

/** The part of a speech voice the page looks at. */
export interface VoiceLike {
  name: string;
  lang: string;
  voiceURI: string;
}

export function chineseVoices<V extends VoiceLike>(voices: readonly V[]): V[] {
  return voices.filter((voice) => voice.lang.toLowerCase().startsWith('zh'));
}

/**
 * The voice to speak with: the chosen one when it is still offered, otherwise
 * none, so the browser uses its default voice for the language.
 */
export function voiceFor<V extends VoiceLike>(chosen: string, voices: readonly V[]): V | undefined {
  if (!chosen) return undefined;
  return voices.find((voice) => voice.voiceURI === chosen);
}

/** A recording's length as listed: rounded to whole seconds, never below one. */
export function recordingDuration(elapsedMs: number): number {
  return Math.max(1, Math.round(elapsedMs / 1000));
}

/** Whole seconds since the recording started, for the running status. */
export function elapsedSeconds(startMs: number, nowMs: number): number {
  return Math.max(0, Math.floor((nowMs - startMs) / 1000));
}

export interface AnswerRecording {
  url: string;
  duration: number;
  size: number;
}

/** Question index (0-based) → its answer recording. */
export type Recordings = Readonly<Record<number, AnswerRecording>>;

/**
 * Stores a question's recording in place of any earlier one and says which
 * object URL that made unused.
 */
export function withRecording(
  recordings: Recordings,
  question: number,
  recording: AnswerRecording,
): { recordings: Recordings; replacedUrl: string | undefined } {
  const replaced = recordings[question]?.url;
  return {
    recordings: { ...recordings, [question]: recording },
    replacedUrl: replaced !== recording.url ? replaced : undefined,
  };
}

/** Question index (0-based) → the note written for it. */
export type Notes = Readonly<Record<number, string>>;

export function noteText(notes: Notes, question: number): string {
  return (notes[question] ?? '').trim();
}

export interface ReviewSummary {
  recordings: number;
  notes: number;
}

export function reviewSummary(questionCount: number, recordings: Recordings, notes: Notes) {
  let recorded = 0;
  let written = 0;
  for (let question = 0; question < questionCount; question += 1) {
    if (recordings[question]) recorded += 1;
    if (noteText(notes, question)) written += 1;
  }
  return { recordings: recorded, notes: written } satisfies ReviewSummary;
}
