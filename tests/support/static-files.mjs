// What the loopback static hosts of the tests share: a throwaway certificate for a name, and
// answering a request from a folder the way a plain web server does (a folder answers with its
// index.html, a folder without its trailing slash is redirected, nothing outside the folder is
// served).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".deb": "application/vnd.debian.binary-package",
};

export const contentTypeOf = (file) =>
  TYPES[extname(file)] ?? "application/octet-stream";

// A self-signed certificate for `host`, made for the run; clients are told to ignore that
// nobody vouches for it.
export function selfSignedCertificate(host) {
  const dir = mkdtempSync(join(tmpdir(), "vireo-test-cert-"));
  try {
    execFileSync(
      "openssl",
      [
        ...["req", "-x509", "-newkey", "ec"],
        ...["-pkeyopt", "ec_paramgen_curve:prime256v1"],
        ...["-nodes", "-days", "1", "-subj", `/CN=${host}`],
        ...["-addext", `subjectAltName=DNS:${host}`],
        ...["-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem")],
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

// Answers the request for `pathname` (the address's whole path, for redirects) with the file
// at `relative` (that path below the served root) in `root`.
export async function answerFromFolder(
  root,
  pathname,
  relative,
  response,
  typeOf = contentTypeOf,
) {
  const file = join(root, normalize(decodeURIComponent(relative)));
  if (file !== root && !file.startsWith(root + "/")) {
    response.writeHead(404).end();
    return;
  }
  const info = await stat(file).catch(() => undefined);
  if (info?.isDirectory() && !pathname.endsWith("/")) {
    response.writeHead(301, { location: `${pathname}/` }).end();
    return;
  }
  const target = info?.isDirectory() ? join(file, "index.html") : file;
  const body = await readFile(target).catch(() => undefined);
  if (body === undefined) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": typeOf(target) }).end(body);
}
