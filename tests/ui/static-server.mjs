// A plain static file server over the built UI, the way the mock-test site
// serves it: a directory answers with its index.html, a directory without its
// trailing slash is redirected, anything else is a file or a 404. It listens on
// 127.0.0.1 only, over http or over https with a certificate made for the run.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

import { distDir } from "./harness.mjs";

// The name under which the browser reaches the loopback server. Unlike
// 127.0.0.1 or localhost it is not trusted by itself, so over plain http the
// page is an insecure context, as on a real site.
export const SITE_HOST = "mock.test";
export const HOST_RULES = `--host-resolver-rules=MAP ${SITE_HOST} 127.0.0.1`;

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

// A throwaway self-signed certificate for SITE_HOST; the browser context is
// told to ignore that nobody vouches for it.
function selfSignedCertificate() {
  const dir = mkdtempSync(join(tmpdir(), "vireo-mock-site-"));
  try {
    execFileSync(
      "openssl",
      [
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:prime256v1",
        "-nodes",
        "-days",
        "1",
        "-subj",
        `/CN=${SITE_HOST}`,
        "-addext",
        `subjectAltName=DNS:${SITE_HOST}`,
        "-keyout",
        join(dir, "key.pem"),
        "-out",
        join(dir, "cert.pem"),
      ],
      { stdio: "ignore" },
    );
    return {
      key: readFileSync(join(dir, "key.pem")),
      cert: readFileSync(join(dir, "cert.pem")),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function answer(request, response) {
  const url = new URL(request.url, "http://x");
  const path = normalize(decodeURIComponent(url.pathname));
  const file = join(distDir, path);
  if (file !== distDir && !file.startsWith(distDir + "/")) {
    response.writeHead(404).end();
    return;
  }
  const info = await stat(file).catch(() => undefined);
  if (info?.isDirectory() && !url.pathname.endsWith("/")) {
    response.writeHead(301, { location: `${url.pathname}/` }).end();
    return;
  }
  const target = info?.isDirectory() ? join(file, "index.html") : file;
  const body = await readFile(target).catch(() => undefined);
  if (body === undefined) {
    response.writeHead(404).end();
    return;
  }
  response
    .writeHead(200, {
      "content-type": TYPES[extname(target)] ?? "application/octet-stream",
    })
    .end(body);
}

// Starts the server; `origin` uses SITE_HOST, so the browser needs HOST_RULES.
export async function serveStatic({ secure }) {
  const handler = (request, response) =>
    answer(request, response).catch(() => response.writeHead(500).end());
  const server = secure
    ? createHttpsServer(selfSignedCertificate(), handler)
    : createHttpServer(handler);
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const scheme = secure ? "https" : "http";
  return {
    origin: `${scheme}://${SITE_HOST}:${server.address().port}`,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(done);
      }),
  };
}
