import { ArrowLeft, ArrowRight, Mic, Play, RotateCcw, Square, Volume2 } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  chineseVoices,
  DEFAULT_RATE,
  elapsedSeconds,
  formatRate,
  noteText,
  RATE_MAX,
  RATE_MIN,
  RATE_STEP,
  recordingDuration,
  reviewSummary,
  voiceFor,
  withRecording,
  type Notes,
  type Recordings,
} from '../mock/interview';
import { INTERVIEW_QUESTIONS } from '../mock/interviewData';
import { errorName, firstSupportedType, formatClock, messageOf } from '../mock/format';
import { MockFooter, MockHeader, mockSiteClass, type MockPageProps } from '../mock/MockChrome';
import '../mock/mock.css';

type Step = 0 | 1 | 2;

const STEPS = ['设备与声音', '模拟回答', '本地复盘'];
const RECORDER_TYPES = ['audio/webm;codecs=opus', 'audio/webm'];
const LAST = INTERVIEW_QUESTIONS.length - 1;
// Leaves the page a moment to show the room before the first question is read.
const FIRST_READ_DELAY_MS = 80;

const NO_SPEECH = '当前浏览器没有提供本地语音朗读能力，请直接阅读题目文字。';
const SPEECH_FAILED = '题目朗读失败，可以更换系统中文语音或直接阅读文字。';

function speechSynthesisOrNull(): SpeechSynthesis | null {
  return typeof window.speechSynthesis !== 'undefined' &&
    typeof SpeechSynthesisUtterance !== 'undefined'
    ? window.speechSynthesis
    : null;
}

function stopTracks(stream: MediaStream | null) {
  stream?.getTracks().forEach((track) => track.stop());
}

interface RateSliderProps {
  label: string;
  rate: number;
  onChange: (rate: number) => void;
}

function RateSlider({ label, rate, onChange }: RateSliderProps) {
  return (
    <label class="interview-rate">
      <span>{label}</span>
      <input
        type="range"
        min={RATE_MIN}
        max={RATE_MAX}
        step={RATE_STEP}
        value={rate}
        onInput={(event) => onChange(Number(event.currentTarget.value))}
      />
      <output>{formatRate(rate)}</output>
    </label>
  );
}

// A spoken-interview rehearsal: the browser reads each question aloud and the
// answers are recorded into in-page objects only; nothing leaves the browser.
export function MockInterviewPage({ embedded = false }: MockPageProps) {
  const [step, setStep] = useState<Step>(0);
  const [current, setCurrent] = useState(0);
  const [notes, setNotes] = useState<Notes>({});
  const [recordings, setRecordings] = useState<Recordings>({});
  const [recording, setRecording] = useState(false);
  const [speaking, setSpeaking] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [rate, setRate] = useState(DEFAULT_RATE);
  const [voices, setVoices] = useState<SpeechSynthesisVoice[]>([]);
  const [voiceUri, setVoiceUri] = useState('');
  const [error, setError] = useState('');

  const recorderRef = useRef<MediaRecorder | null>(null);
  const micRef = useRef<MediaStream | null>(null);
  const startingRef = useRef(false);
  const startedAtRef = useRef(0);
  const recordingsRef = useRef<Recordings>({});
  const urlsRef = useRef(new Set<string>());
  const utteranceRef = useRef<SpeechSynthesisUtterance | null>(null);
  const voiceTouchedRef = useRef(false);
  const readTimerRef = useRef<number | undefined>(undefined);
  // Bumped when the page starts over or goes away, so that a microphone
  // request answered afterwards is dropped.
  const sessionRef = useRef(0);

  const setStoredRecordings = (next: Recordings) => {
    recordingsRef.current = next;
    setRecordings(next);
  };

  const releaseUrls = () => {
    urlsRef.current.forEach((url) => URL.revokeObjectURL(url));
    urlsRef.current.clear();
  };

  const cancelReading = () => {
    window.clearTimeout(readTimerRef.current);
    utteranceRef.current = null;
    speechSynthesisOrNull()?.cancel();
    setSpeaking(false);
  };

  // Stops the recorder without keeping what it holds, for starting over and leaving.
  const abandonRecording = () => {
    sessionRef.current += 1;
    const recorder = recorderRef.current;
    recorderRef.current = null;
    if (recorder) {
      recorder.ondataavailable = null;
      recorder.onstop = null;
      if (recorder.state !== 'inactive') recorder.stop();
    }
    stopTracks(micRef.current);
    micRef.current = null;
  };

  useEffect(() => {
    const synth = speechSynthesisOrNull();
    if (!synth) return;
    const refresh = () => {
      const listed = chineseVoices(synth.getVoices());
      setVoices(listed);
      if (!voiceTouchedRef.current && listed.length > 0) {
        setVoiceUri((chosen) => chosen || listed[0].voiceURI);
      }
    };
    refresh();
    synth.addEventListener('voiceschanged', refresh);
    return () => synth.removeEventListener('voiceschanged', refresh);
  }, []);

  useEffect(() => {
    const leave = () => {
      cancelReading();
      abandonRecording();
      releaseUrls();
    };
    window.addEventListener('pagehide', leave);
    return () => {
      window.removeEventListener('pagehide', leave);
      leave();
    };
  }, []);

  useEffect(() => {
    if (!recording) return;
    const timer = window.setInterval(
      () => setElapsed(elapsedSeconds(startedAtRef.current, Date.now())),
      250,
    );
    return () => window.clearInterval(timer);
  }, [recording]);

  const read = (index: number) => {
    setError('');
    const synth = speechSynthesisOrNull();
    if (!synth) {
      setError(NO_SPEECH);
      return;
    }
    cancelReading();
    const utterance = new SpeechSynthesisUtterance(INTERVIEW_QUESTIONS[index].text);
    utterance.lang = 'zh-CN';
    utterance.rate = rate;
    utterance.pitch = 1;
    const voice = voiceFor(voiceUri, voices);
    if (voice) utterance.voice = voice;
    const isCurrent = () => utteranceRef.current === utterance;
    utterance.onstart = () => {
      if (isCurrent()) setSpeaking(true);
    };
    utterance.onend = () => {
      if (!isCurrent()) return;
      utteranceRef.current = null;
      setSpeaking(false);
    };
    utterance.onerror = (event) => {
      if (!isCurrent()) return;
      utteranceRef.current = null;
      setSpeaking(false);
      // Cancelling a reading on purpose reports as an error too; that is no failure.
      if (event.error !== 'canceled' && event.error !== 'interrupted') setError(SPEECH_FAILED);
    };
    utteranceRef.current = utterance;
    synth.speak(utterance);
  };

  const beginInterview = () => {
    cancelReading();
    setStep(1);
    readTimerRef.current = window.setTimeout(() => read(0), FIRST_READ_DELAY_MS);
  };

  const keepRecording = (question: number, startedAt: number, type: string, chunks: Blob[]) => {
    const duration = recordingDuration(Date.now() - startedAt);
    const blob = new Blob(chunks, { type: type || 'audio/webm' });
    if (blob.size > 0) {
      const url = URL.createObjectURL(blob);
      urlsRef.current.add(url);
      const next = withRecording(recordingsRef.current, question, {
        url,
        duration,
        size: blob.size,
      });
      setStoredRecordings(next.recordings);
      // The replaced answer is gone from every player, so its memory can go too.
      if (next.replacedUrl) {
        URL.revokeObjectURL(next.replacedUrl);
        urlsRef.current.delete(next.replacedUrl);
      }
    }
  };

  const startRecording = async () => {
    setError('');
    cancelReading();
    if (!window.isSecureContext) {
      setError('麦克风录音需要 HTTPS 安全连接，请使用服务器提供的 HTTPS 地址。');
      return;
    }
    if (
      typeof navigator.mediaDevices?.getUserMedia !== 'function' ||
      typeof MediaRecorder === 'undefined'
    ) {
      setError('当前浏览器不支持本地回答录音，请使用最新版 Edge 或 Chrome。');
      return;
    }
    if (startingRef.current || recorderRef.current) return;
    startingRef.current = true;
    const session = sessionRef.current;
    let mic: MediaStream | null = null;
    try {
      mic = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true },
        video: false,
      });
      if (session !== sessionRef.current) {
        stopTracks(mic);
        return;
      }
      const mimeType = firstSupportedType(RECORDER_TYPES, (type) =>
        MediaRecorder.isTypeSupported(type),
      );
      const recorder = new MediaRecorder(mic, mimeType ? { mimeType } : undefined);
      const question = current;
      const chunks: Blob[] = [];
      const startedAt = Date.now();
      const held = mic;
      recorder.ondataavailable = (event) => {
        if (event.data.size > 0) chunks.push(event.data);
      };
      recorder.onstop = () => {
        keepRecording(question, startedAt, recorder.mimeType, chunks);
        stopTracks(held);
        if (micRef.current === held) micRef.current = null;
        if (recorderRef.current === recorder) recorderRef.current = null;
        setRecording(false);
      };
      recorder.start(500);
      micRef.current = mic;
      recorderRef.current = recorder;
      startedAtRef.current = startedAt;
      setElapsed(0);
      setRecording(true);
    } catch (failure) {
      stopTracks(mic);
      if (session === sessionRef.current) {
        setRecording(false);
        setError(
          errorName(failure) === 'NotAllowedError'
            ? '麦克风权限未获准；录音不会上传，你也可以只填写文字复盘。'
            : messageOf(failure, '无法开始回答录音。'),
        );
      }
    } finally {
      startingRef.current = false;
    }
  };

  const stopRecording = () => {
    const recorder = recorderRef.current;
    if (recorder && recorder.state !== 'inactive') recorder.stop();
  };

  const move = (delta: number) => {
    if (recording) return;
    cancelReading();
    setCurrent((index) => Math.min(LAST, Math.max(0, index + delta)));
    setError('');
  };

  const finish = () => {
    if (recording) return;
    cancelReading();
    setStep(2);
  };

  const again = () => {
    abandonRecording();
    cancelReading();
    releaseUrls();
    setStoredRecordings({});
    setStep(0);
    setCurrent(0);
    setNotes({});
    setRecording(false);
    setElapsed(0);
    setError('');
  };

  const question = INTERVIEW_QUESTIONS[current];
  const answer = recordings[current];
  const summary = reviewSummary(INTERVIEW_QUESTIONS.length, recordings, notes);
  const errorLine = error ? <p class="mock-error">{error}</p> : null;

  return (
    <main class={mockSiteClass('interview-site', embedded)}>
      {!embedded && <MockHeader steps={STEPS} activeThrough={step} label="模拟面试" />}

      {step === 0 && (
        <section class="mock-step interview-intro">
          <span class="mock-eyebrow">VOICE INTERVIEW PRACTICE</span>
          <h1>先听问题，再组织你的回答</h1>
          <p class="mock-lead">
            题目由浏览器本地中文语音朗读，不调用云端 TTS；回答录音只保存在当前页面，不会上传服务器。
          </p>
          <div class="interview-setup">
            <div class="interview-card">
              <h2>题目声音</h2>
              <p>使用当前电脑已经安装的中文语音，可调语速并随时重播。</p>
              <label class="interview-voice">
                <span>中文声音</span>
                <select
                  value={voiceUri}
                  onChange={(event) => {
                    voiceTouchedRef.current = true;
                    setVoiceUri(event.currentTarget.value);
                  }}
                >
                  <option value="">系统默认中文语音</option>
                  {voices.map((voice) => (
                    <option key={voice.voiceURI} value={voice.voiceURI}>
                      {voice.name}
                    </option>
                  ))}
                </select>
              </label>
              <RateSlider label="朗读速度" rate={rate} onChange={setRate} />
              <button type="button" class="outline-button" onClick={() => read(0)}>
                <Volume2 size={15} /> 试听第一题
              </button>
            </div>
            <div class="interview-card">
              <h2>回答录音</h2>
              <p>练习中主动授权麦克风；每道题可录一段并立即回放。</p>
              <p class="privacy-note">仅本地 Blob，不上传、不自动转写、不保存到服务器。</p>
            </div>
          </div>
          {errorLine}
          <div class="mock-step-actions">
            <span />
            <button type="button" class="primary-button" onClick={beginInterview}>
              开始模拟面试 <ArrowRight size={15} />
            </button>
          </div>
        </section>
      )}

      {step === 1 && (
        <section class="mock-step interview-room">
          <header class="interview-room-header">
            <div>
              <span class="mock-eyebrow">
                QUESTION {current + 1} / {INTERVIEW_QUESTIONS.length}
              </span>
              <h1>{question.tag}问题</h1>
            </div>
            <div class="interview-room-controls">
              <RateSlider label="语速" rate={rate} onChange={setRate} />
              <button
                type="button"
                class={`outline-button${speaking ? ' active' : ''}`}
                onClick={() => read(current)}
              >
                <Play size={15} />
                {speaking ? '正在朗读' : '重播题目'}
              </button>
            </div>
          </header>

          <div class="interview-question-card">
            <span class="interview-tag">{question.tag}</span>
            <h2>{question.text}</h2>
            <p>{question.guide}</p>
          </div>

          <div class="interview-answer-grid">
            <div class="interview-card">
              <div class="interview-card-head">
                <h3>回答录音</h3>
                {recording ? (
                  <span class="answer-status recording">录制中 {formatClock(elapsed)}</span>
                ) : (
                  <span class="answer-status">
                    {answer ? `已录 ${answer.duration} 秒` : '尚未录音'}
                  </span>
                )}
              </div>
              {answer && <audio class="answer-player" controls src={answer.url} />}
              {recording ? (
                <button type="button" class="primary-button stop" onClick={stopRecording}>
                  <Square size={14} />
                  停止并保存在本页
                </button>
              ) : (
                <button type="button" class="primary-button" onClick={() => void startRecording()}>
                  <Mic size={15} />
                  开始录制回答
                </button>
              )}
              <p class="interview-hint">建议回答 60–120 秒；先停止录音，再切换题目。</p>
            </div>
            <div class="interview-card">
              <div class="interview-card-head">
                <h3>文字复盘</h3>
                <span class="answer-status">可选</span>
              </div>
              <textarea
                aria-label="文字复盘"
                placeholder="记下遗漏点、数据证据或下次改进方式…"
                value={notes[current] ?? ''}
                onInput={(event) => {
                  const text = event.currentTarget.value;
                  setNotes((previous) => ({ ...previous, [current]: text }));
                }}
              />
              <p class="interview-hint">这里不会调用 AI，仅作为本次本地练习笔记。</p>
            </div>
          </div>

          {errorLine}

          <nav class="interview-nav">
            <button
              type="button"
              class="outline-button"
              disabled={current === 0 || recording}
              onClick={() => move(-1)}
            >
              <ArrowLeft size={15} /> 上一题
            </button>
            {current < LAST ? (
              <button
                type="button"
                class="primary-button"
                disabled={recording}
                onClick={() => move(1)}
              >
                下一题 <ArrowRight size={15} />
              </button>
            ) : (
              <button type="button" class="primary-button" disabled={recording} onClick={finish}>
                完成并复盘 <ArrowRight size={15} />
              </button>
            )}
          </nav>
        </section>
      )}

      {step === 2 && (
        <section class="mock-step result-step interview-result">
          <span class="mock-eyebrow">INTERVIEW PRACTICE COMPLETE</span>
          <h1>模拟面试已完成</h1>
          <p class="mock-lead">
            {`共完成 ${INTERVIEW_QUESTIONS.length} 道问题，保存了 ${summary.recordings} 段本地回答录音和 ${summary.notes} 条文字复盘。`}
          </p>
          <ol class="interview-review-list">
            {INTERVIEW_QUESTIONS.map((item, index) => {
              const recorded = recordings[index];
              const note = noteText(notes, index);
              return (
                <li key={index}>
                  <span class="review-number">{index + 1}</span>
                  <div class="review-body">
                    <strong>{item.text}</strong>
                    <p class="review-meta">
                      {recorded ? `本地录音 ${recorded.duration} 秒` : '未录音'}
                      {' · '}
                      {note || '未填写文字复盘'}
                    </p>
                    {recorded && <audio class="answer-player" controls src={recorded.url} />}
                  </div>
                </li>
              );
            })}
          </ol>
          <button type="button" class="primary-button" onClick={again}>
            <RotateCcw size={15} /> 再练一次
          </button>
        </section>
      )}

      {!embedded && (
        <MockFooter>Vireo AI · 本地语音模拟面试 · 题目与录音均不连接真实招聘平台</MockFooter>
      )}
    </main>
  );
}
