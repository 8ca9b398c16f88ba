// Plays a static host for a site that scripts/site built: https with a certificate made for the
// run, the site's files under its address's path prefix and nothing outside it, reached by name
// through an https proxy on loopback that tunnels that one name to the server.
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer, request } from "node:https";
import { connect } from "node:net";

import {
  answerFromFolder,
  contentTypeOf,
  selfSignedCertificate,
} from "../support/static-files.mjs";

// The site the test build's package is published at (see tests/CMakeLists.txt).
export const SITE_BASE = process.env.VIREO_SITE_BASE;
export const SITE_DIR = process.env.VIREO_SITE_DIR;

// Serves `siteDir` at `base`. Directories answer with their index.html; api/client-config gets
// the JSON type, as the README's host configuration sets it. Every request path is recorded.
export async function hostSite(siteDir, base) {
  const { hostname, pathname: prefix } = new URL(base);
  const tls = selfSignedCertificate(hostname);
  const requests = [];
  const typeOf = (file) =>
    file.endsWith("/api/client-config")
      ? "application/json"
      : contentTypeOf(file);
  const server = createHttpsServer(tls, (req, response) => {
    requests.push(req.url);
    const { pathname } = new URL(req.url, "https://x");
    if (!pathname.startsWith(prefix)) return response.writeHead(404).end();
    const relative = pathname.slice(prefix.length);
    answerFromFolder(siteDir, pathname, relative, response, typeOf).catch(() =>
      response.writeHead(500).end(),
    );
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const port = server.address().port;

  // Tunnels CONNECT requests for the site's name on port 443 to the server; refuses any other.
  const tunnels = [];
  const proxy = createHttpServer((_req, response) =>
    response.writeHead(405).end(),
  );
  proxy.on("connect", (req, client) => {
    tunnels.push(req.url);
    if (req.url !== `${hostname}:443`) {
      client.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    const upstream = connect(port, "127.0.0.1", () => {
      client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on("error", () => client.destroy());
    client.on("error", () => upstream.destroy());
  });
  await new Promise((ready) => proxy.listen(0, "127.0.0.1", ready));

  return {
    cert: tls.cert,
    requests,
    tunnels,
    proxyUrl: `http://127.0.0.1:${proxy.address().port}`,
    // One GET of an address on the site, straight to the server, trusting its certificate.
    get: (address) =>
      new Promise((resolve, reject) => {
        const url = new URL(address, base);
        const options = {
          host: "127.0.0.1",
          port,
          servername: hostname,
          path: url.pathname,
          rejectUnauthorized: false,
        };
        request(options, (response) => {
          const chunks = [];
          response.on("data", (chunk) => chunks.push(chunk));
          response.on("end", () =>
            resolve({
              status: response.statusCode,
              type: response.headers["content-type"],
              body: Buffer.concat(chunks),
            }),
          );
        })
          .on("error", reject)
          .end();
      }),
    close() {
      server.closeAllConnections();
      server.close();
      proxy.closeAllConnections();
      proxy.close();
    },
  };
}

// A chromium page on the site through the tunnel: everything it requested, what failed (an error
// or a status of 400 and more) and its script errors, once the network has been idle.
export async function loadInChromium(browser, address, readySelector) {
  const context = await browser.newContext({
    ignoreHTTPSErrors: true,
    locale: "zh-CN",
  });
  const page = await context.newPage();
  const seen = { requests: [], failed: [], errors: [] };
  page.on("request", (req) => seen.requests.push(req.url()));
  page.on("requestfailed", (req) => seen.failed.push(req.url()));
  page.on("response", (response) => {
    if (response.status() >= 400)
      seen.failed.push(`${response.status()} ${response.url()}`);
  });
  page.on("pageerror", (error) => seen.errors.push(String(error)));
  await page.goto(address);
  await page.waitForSelector(readySelector);
  await page.waitForLoadState("networkidle");
  return { page, context, ...seen };
}
