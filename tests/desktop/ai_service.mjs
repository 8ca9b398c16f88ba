// The AI service on loopback as the app meets it: streamed answers in two fragments a little
// apart, the connection test's plain answer, and transcriptions with a fixed text. Every request
// is kept for the assertions; the HEAD requests that open connections ahead are kept apart.
import { createServer } from "node:http";
import { setTimeout as sleep } from "node:timers/promises";

export const STREAMED_ANSWER = "答案是 B。";
// A question with these words is answered slowly and at length.
export const SLOW_QUESTION = "慢慢说";

export function startAiService({
  transcript = "  请介绍一个你最自豪的项目。 ",
} = {}) {
  const requests = [];
  // The transcriptions answered, with their samples.
  const transcribed = [];
  // Connections opened ahead of a question: counted apart from the questions.
  const warmups = [];
  const server = createServer((request, response) => {
    if (request.method === "HEAD") {
      warmups.push({
        url: request.url,
        port: request.socket.remotePort,
        authorization: request.headers.authorization,
      });
      response.writeHead(405);
      response.end();
      return;
    }
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", async () => {
      const body = Buffer.concat(chunks);
      if (request.url === "/v1/audio/transcriptions") {
        const heard = {
          url: request.url,
          authorization: request.headers.authorization,
          form: multipartFields(request.headers["content-type"], body),
          arrivedAt: Date.now(),
          closedByClient: false,
        };
        response.on("close", () => {
          if (!response.writableFinished) heard.closedByClient = true;
        });
        const audio = samplesOf(heard.form);
        const earlier = transcribed.at(-1);
        // The app sends an utterance's words so far while its pause lasts; when the voice comes
        // back it sends the whole utterance, which starts with those words. That one is the
        // utterance's transcription: the earlier one is kept apart.
        if (earlier && isContinuation(earlier.audio, audio)) {
          requests.splice(requests.indexOf(earlier.record), 1);
          service.earlyTranscriptions.push(earlier.record);
        }
        requests.push(heard);
        if (service.transcriptionDelayMs)
          await sleep(service.transcriptionDelayMs);
        if (heard.closedByClient) return;
        // Each utterance its own transcript when the test has queued them.
        const text =
          earlier && isContinuation(earlier.audio, audio)
            ? earlier.text
            : (service.transcripts.shift() ?? service.transcript);
        transcribed.push({ record: heard, audio, text });
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify({ text }));
        return;
      }
      const json = JSON.parse(body.toString());
      requests.push({
        url: request.url,
        authorization: request.headers.authorization,
        body: json,
      });
      if (!json.stream) {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(
          JSON.stringify({ choices: [{ message: { content: "OK" } }] }),
        );
        return;
      }
      response.writeHead(200, { "content-type": "text/event-stream" });
      const question = JSON.stringify(json.messages?.at(-1)?.content ?? "");
      if (question.includes(SLOW_QUESTION)) {
        // A long answer, one fragment every 100 ms, until the client hangs up.
        const slow = { fragments: 0, closedAt: undefined };
        service.slow = slow;
        response.on("close", () => (slow.closedAt = Date.now()));
        for (let i = 0; i < 600 && !slow.closedAt; i += 1) {
          response.write(
            `data: {"choices":[{"delta":{"content":"第${i}段。"}}]}\n\n`,
          );
          slow.fragments += 1;
          await sleep(100);
        }
        response.end();
        return;
      }
      response.write('data: {"choices":[{"delta":{"role":"assistant"}}]}\n\n');
      if (service.reasoning) {
        // A reasoning model: its thoughts first, then the answer once the test lets it go on.
        const { fragments, released } = service.reasoning;
        for (let i = 0; i < fragments; i += 1) {
          response.write(
            `data: {"choices":[{"delta":{"content":"","reasoning_content":"想${i}。"}}]}\n\n`,
          );
        }
        await released;
      }
      response.write('data: {"choices":[{"delta":{"content":"答案是"}}]}\n\n');
      await sleep(150);
      response.write('data: {"choices":[{"delta":{"content":" B。"}}]}\n\n');
      response.end("data: [DONE]\n\n");
    });
  });
  const service = {
    server,
    requests,
    warmups,
    transcript,
    transcripts: [],
    // Transcriptions of an utterance's first words that the whole utterance's replaced.
    earlyTranscriptions: [],
    // How long a transcription takes; one whose client hangs up meanwhile is not answered.
    transcriptionDelayMs: 0,
    // Set to { fragments, released }: every answer streams that many fragments of thinking
    // (reasoning_content) and waits for `released` before its content.
    reasoning: undefined,
    listening: new Promise((resolve) => server.listen(0, "127.0.0.1", resolve)),
    endpoint: () => `http://127.0.0.1:${server.address().port}/v1`,
  };
  return service;
}

// The samples of an uploaded WAV file.
function samplesOf(form) {
  const file = form.find((part) => part.name === "file")?.data;
  return file ? file.subarray(44) : Buffer.alloc(0);
}

// Longer audio that begins with all of the earlier.
function isContinuation(earlier, audio) {
  return (
    earlier.length > 0 &&
    audio.length > earlier.length &&
    audio.subarray(0, earlier.length).equals(earlier)
  );
}

// The named parts of a multipart/form-data body, in order, each with its headers and raw bytes.
export function multipartFields(contentType, body) {
  const boundary = Buffer.from(`--${contentType.match(/boundary=(.+)$/)[1]}`);
  const parts = [];
  let start = body.indexOf(boundary);
  while (start >= 0) {
    const next = body.indexOf(boundary, start + boundary.length);
    if (next < 0) break;
    const part = body.subarray(start + boundary.length + 2, next - 2);
    const split = part.indexOf("\r\n\r\n");
    const headers = part.subarray(0, split).toString();
    parts.push({
      name: headers.match(/name="([^"]+)"/)[1],
      headers,
      data: part.subarray(split + 4),
    });
    start = next;
  }
  return parts;
}

// What a WAV upload says about itself: channels, rate, bits and seconds of samples.
export function wavFacts(wav) {
  return {
    riff: wav.subarray(0, 4).toString(),
    channels: wav.readUInt16LE(22),
    rate: wav.readUInt32LE(24),
    bits: wav.readUInt16LE(34),
    seconds: wav.readUInt32LE(40) / wav.readUInt32LE(28),
  };
}
