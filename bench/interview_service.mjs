// The far side of bench/interview_latency.mjs, in a thread of its own so that the benchmark's
// polling of the page never holds up a chunk or an answer: an OpenAI-compatible service over HTTPS
// on loopback, and in front of it a proxy that delays every chunk by 25 ms each way. Both listen on
// 127.0.0.1 and end with the thread.
//
// Messages from the benchmark, each answered with {id, result}:
//   {verb: "address"}                    → the proxy's port
//   {verb: "transcript", arg: text}      → the text of the next transcriptions
//   {verb: "drop"}                       → every connection closed, as an idle timeout does
//   {verb: "state"}                      → requests, connections opened ahead (HEAD), the service's
//                                           connections, the proxy's
import { createSecureServer } from "node:http2";
import { connect, createServer } from "node:net";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { parentPort, workerData } from "node:worker_threads";

const { key, cert, oneWayMs, transcribeMs, firstTokenMs } = workerData;
const now = () => performance.timeOrigin + performance.now();

// ------------------------------------------------------------------- the service

// HTTP/2 when the client offers it by ALPN (libcurl does for https), HTTP/1.1 otherwise. Keeps
// when each connection was accepted and secured, and each request's way through it. Its HTTP/2
// windows take a whole upload at once, as large services' do: with the protocol's default 64 KiB
// every further 64 KiB of audio would wait a round trip for the window to open. (On a new
// connection the first 64 KiB still go alone: the larger window is announced once the handshake
// is over, as every server does.)
const WINDOW_BYTES = 8 << 20;
const connections = new Map(); // by the proxy's port of the connection
const requests = [];
const warmups = [];
let transcript = "";
let answers = 0;

const server = createSecureServer({
  key,
  cert,
  allowHTTP1: true,
  settings: { initialWindowSize: WINDOW_BYTES },
});
server.on("session", (session) => session.setLocalWindowSize(WINDOW_BYTES));
server.on("connection", (socket) => {
  // Each write leaves at once, as from a service tuned for streaming.
  socket.setNoDelay(true);
  connections.set(socket.remotePort, { accepted: now() });
});
server.on("secureConnection", (socket) => {
  const connection = connections.get(socket.remotePort);
  if (!connection) return;
  connection.secured = now();
  connection.tls = socket.getProtocol();
  connection.alpn = socket.alpnProtocol || "http/1.1";
});
server.on("request", (request, response) => {
  // A connection opened ahead of the questions: kept apart from them.
  if (request.method === "HEAD") {
    warmups.push({
      url: request.url,
      port: request.socket.remotePort,
      at: now(),
    });
    response.writeHead(405);
    response.end();
    return;
  }
  const record = {
    url: request.url,
    port: request.socket.remotePort,
    protocol: request.httpVersion,
    head: now(),
  };
  requests.push(record);
  const chunks = [];
  request.on("data", (chunk) => chunks.push(chunk));
  request.on("end", async () => {
    record.arrived = now();
    const body = Buffer.concat(chunks);
    record.bytes = body.length;
    if (request.url === "/v1/audio/transcriptions") {
      const text = transcript;
      await sleep(transcribeMs);
      response.writeHead(200, { "content-type": "application/json" });
      record.sent = now();
      response.end(JSON.stringify({ text }));
      return;
    }
    if (request.url !== "/v1/chat/completions") {
      response.writeHead(404).end();
      return;
    }
    let json;
    try {
      json = JSON.parse(body.toString());
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (!json.stream) {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(
        JSON.stringify({ choices: [{ message: { content: "OK" } }] }),
      );
      return;
    }
    const marker = `答${++answers}：`;
    await sleep(firstTokenMs);
    response.writeHead(200, { "content-type": "text/event-stream" });
    const fragment = (content) =>
      `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
    record.sent = now();
    response.write(fragment(marker));
    // Known to the benchmark only once the fragment is on its way.
    record.marker = marker;
    for (const rest of ["先说结论，", "再讲理由。"]) {
      await sleep(30);
      response.write(fragment(rest));
    }
    response.end("data: [DONE]\n\n");
  });
});

// ------------------------------------------------------------------- the proxy

// Forwards every chunk 25 ms after it arrived, in each direction, in order (timers of one length
// fire in the order they were set). The kernel completes the TCP handshake with the proxy at once,
// so a new connection pays the TLS round trips here, not the TCP one a real network adds.
const links = [];
const sockets = new Set();
const proxy = createServer((client) => {
  const link = { id: links.length, accepted: now(), sent: [], received: [] };
  links.push(link);
  const upstream = connect(server.address().port, "127.0.0.1", () => {
    link.port = upstream.localPort;
  });
  for (const socket of [client, upstream]) {
    // A wire delays every packet alike; it does not hold small ones back for an acknowledgement.
    socket.setNoDelay(true);
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {
      client.destroy();
      upstream.destroy();
    });
  }
  const relay = (from, to, log) => {
    from.on("data", (chunk) => {
      log.push([now(), chunk.length]);
      setTimeout(() => to.write(chunk), oneWayMs);
    });
    from.on("end", () => setTimeout(() => to.end(), oneWayMs));
  };
  relay(client, upstream, link.sent);
  relay(upstream, client, link.received);
});

await new Promise((done) => server.listen(0, "127.0.0.1", done));
await new Promise((done) => proxy.listen(0, "127.0.0.1", done));

parentPort.on("message", ({ id, verb, arg }) => {
  let result = null;
  if (verb === "address") result = proxy.address().port;
  else if (verb === "transcript") transcript = arg;
  else if (verb === "drop") for (const socket of sockets) socket.destroy();
  else if (verb === "state")
    result = { requests, warmups, connections: [...connections], links };
  parentPort.postMessage({ id, result });
});
parentPort.postMessage({ ready: true });
