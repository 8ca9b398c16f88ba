// A plain static file server over the built UI, the way the mock-test site
// serves it: a directory answers with its index.html, a directory without its
// trailing slash is redirected, anything else is a file or a 404. It listens on
// 127.0.0.1 only, over http or over https with a certificate made for the run.
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";

import {
  answerFromFolder,
  selfSignedCertificate,
} from "../support/static-files.mjs";
import { distDir } from "./harness.mjs";

// The name under which the browser reaches the loopback server. Unlike
// 127.0.0.1 or localhost it is not trusted by itself, so over plain http the
// page is an insecure context, as on a real site.
export const SITE_HOST = "mock.test";
export const HOST_RULES = `--host-resolver-rules=MAP ${SITE_HOST} 127.0.0.1`;

// Starts the server; `origin` uses SITE_HOST, so the browser needs HOST_RULES.
export async function serveStatic({ secure }) {
  const handler = (request, response) => {
    const { pathname } = new URL(request.url, "http://x");
    answerFromFolder(distDir, pathname, pathname, response).catch(() =>
      response.writeHead(500).end(),
    );
  };
  const server = secure
    ? createHttpsServer(selfSignedCertificate(SITE_HOST), handler)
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
