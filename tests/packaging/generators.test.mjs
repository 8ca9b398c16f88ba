// The build-time generators of the package's documents and of the release site, on small inputs.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  debianChangelog,
  parseChangelog,
  releaseNotes,
} from "../../packaging/changelog.mjs";
import {
  bundledPackages,
  copyrightLines,
  dep5Licence,
} from "../../packaging/copyright.mjs";
import { manifest, siteBase } from "../../packaging/site.mjs";

const CHANGELOG = `# Changelog

Text before the first release is not a change.

## 0.5.0 (2027-01-20)

- 新版说明一
- A change whose line
  wraps onto the next one.

## 0.4.7 (2026-12-15)

- 首个版本。
`;

test("CHANGELOG.md reads as releases, newest first, with wrapped lines joined", () => {
  assert.deepEqual(parseChangelog(CHANGELOG), [
    {
      version: "0.5.0",
      date: "2027-01-20",
      notes: ["新版说明一", "A change whose line wraps onto the next one."],
    },
    { version: "0.4.7", date: "2026-12-15", notes: ["首个版本。"] },
  ]);
});

for (const [name, text, message] of [
  [
    "a heading without its date",
    "## 0.5.0\n\n- x\n",
    /## VERSION \(YYYY-MM-DD\)/,
  ],
  [
    "a release without changes",
    "## 0.5.0 (2027-01-20)\n\n",
    /0\.5\.0 lists no change/,
  ],
]) {
  test(`CHANGELOG.md with ${name} is refused`, () => {
    assert.throws(() => parseChangelog(text), message);
  });
}

test("the Debian changelog starts at the version being built and wraps long changes", () => {
  const releases = parseChangelog(
    `## 1.0.0 (2027-02-01)\n\n- ${"很长的更新说明".repeat(20)}\n`,
  );
  const text = debianChangelog(releases, {
    packageName: "vireo-ai",
    version: "1.0.0",
    maintainer: "Vireo AI <support@vireo-ai.example.com>",
  });
  const lines = text.split("\n");
  assert.equal(lines[0], "vireo-ai (1.0.0) unstable; urgency=medium");
  assert.ok(lines[2].startsWith("  * 很长"));
  assert.ok(lines[3].startsWith("    "));
  assert.ok(lines.every((line) => [...line].length <= 80));
  assert.ok(
    text.endsWith(
      "\n -- Vireo AI <support@vireo-ai.example.com>  Mon, 01 Feb 2027 00:00:00 +0000\n",
    ),
  );
  assert.throws(
    () =>
      debianChangelog(releases, {
        packageName: "vireo-ai",
        version: "1.0.1",
        maintainer: "x",
      }),
    /newest entry of CHANGELOG.md is 1\.0\.0, not 1\.0\.1/,
  );
});

test("release notes are found with or without a leading v, and a missing one is an error", () => {
  const releases = parseChangelog(CHANGELOG);
  assert.deepEqual(releaseNotes(releases, "v0.4.7").notes, ["首个版本。"]);
  assert.throws(() => releaseNotes(releases, "0.4.8"), /no entry for 0\.4\.8/);
});

for (const [name, spdx, expected] of [
  ["preact", "MIT", "Expat"],
  ["jszip", "(MIT OR GPL-3.0-or-later)", "Expat or GPL-3+"],
  ["pako", "(MIT AND Zlib)", "Expat and Zlib"],
  ["duck", "BSD", "BSD-2-clause"],
  ["lucide-preact", "ISC", "ISC and Expat"],
  ["pdfjs-dist", "Apache-2.0", "Apache-2.0"],
]) {
  test(`licence ${spdx} of ${name} is ${expected} in the copyright file`, () => {
    assert.equal(dep5Licence(name, spdx), expected);
  });
}

for (const [spdx, message] of [
  ["WTFPL", /"WTFPL" is not known/],
  ["BSD", /"BSD" is not known/],
  [undefined, /declares no licence/],
  ["(MIT OR (Apache-2.0 AND Zlib))", /cannot read/],
]) {
  test(`licence ${spdx} of an unknown package stops the build`, () => {
    assert.throws(() => dep5Licence("some-package", spdx), message);
  });
}

test("copyright statements are the holders, not the licence's own wording", () => {
  const text = `# Copyright (c) 2014-2018 Calvin Metcalf

Copyright &lt;a&gt; 2013 Julian Gruber &lt;julian@example.org&gt;
 Copyright (C) 2007 Free Software Foundation, Inc. <http://fsf.org/>
The above copyright notice and this permission notice shall be included
copyright holders and contributors "as is"
(c) 2020 Someone Else
Copyright Node.js contributors. All rights reserved.`;
  assert.deepEqual(copyrightLines(text), [
    "2014-2018 Calvin Metcalf",
    "<a> 2013 Julian Gruber <julian@example.org>",
    "2020 Someone Else",
    "Node.js contributors. All rights reserved.",
  ]);
});

test("the bundled packages are the lockfile's non-development ones that are installed", () => {
  const lock = {
    packages: {
      "": { name: "vireo-ui" },
      "node_modules/preact": { version: "11.3.0", license: "MIT" },
      "node_modules/vite": { version: "8.4.3", dev: true },
      "node_modules/fsevents": { version: "2.3.3", optional: true },
    },
  };
  const packages = bundledPackages(
    lock,
    new URL("../../ui", import.meta.url).pathname,
  );
  assert.deepEqual(
    packages.map((p) => [p.path, p.name, p.version, p.licence]),
    [["node_modules/preact", "preact", "11.3.0", "MIT"]],
  );
  assert.throws(
    () =>
      bundledPackages(
        { packages: { "node_modules/not-installed": { version: "1.0.0" } } },
        "/nonexistent",
      ),
    /not installed: run npm ci/,
  );
});

test("the site's base address is https without trailing slashes, query or fragment", () => {
  assert.equal(
    siteBase(" https://example.org/vireo// "),
    "https://example.org/vireo",
  );
  assert.equal(siteBase("https://example.org"), "https://example.org");
  assert.throws(() => siteBase("http://example.org/"), /over https/);
  assert.throws(() => siteBase("https://example.org/?a=1"), /no query/);
  assert.throws(() => siteBase("example.org"), /not an absolute URL/);
});

test("the manifest points under the site's downloads and refuses sizes the app would refuse", () => {
  const facts = {
    base: "https://example.org/vireo",
    version: "0.4.7",
    date: "2026-12-15",
    notes: ["n"],
    fileName: "vireo-ai_0.4.7_amd64.deb",
    sha256: "a".repeat(64),
    size: 536870912,
  };
  assert.deepEqual(manifest(facts), {
    version: "0.4.7",
    publishedAt: "2026-12-15",
    notes: ["n"],
    url: "https://example.org/vireo/downloads/vireo-ai_0.4.7_amd64.deb",
    sha256: "a".repeat(64),
    size: 536870912,
  });
  assert.throws(() => manifest({ ...facts, size: 536870913 }), /outside/);
  assert.throws(() => manifest({ ...facts, size: 0 }), /outside/);
});
