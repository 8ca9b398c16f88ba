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
  // Connections opened ahead of a question: counted apart from the questions.
  const warmups = [];
  const server = createServer((request, response) => {
    if (request.method === "HEAD") {
      warmups.push({ url: request.url, port: request.socket.remotePort });
      response.writeHead(405);
      response.end();
      return;
    }
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", async () => {
      const body = Buffer.concat(chunks);
      if (request.url === "/v1/audio/transcriptions") {
        requests.push({
          url: request.url,
          authorization: request.headers.authorization,
          form: multipartFields(request.headers["content-type"], body),
        });
        response.writeHead(200, { "content-type": "application/json" });
        // Each utterance its own transcript when the test has queued them.
        const text = service.transcripts.shift() ?? service.transcript;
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
    listening: new Promise((resolve) => server.listen(0, "127.0.0.1", resolve)),
    endpoint: () => `http://127.0.0.1:${server.address().port}/v1`,
  };
  return service;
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
