// The release site's APT repository as apt itself sees it. Two releases are published with a
// throwaway key made in the test's own GNUPGHOME: the first from this build, the second from a copy
// of the tree whose CHANGELOG.md names a higher version (this build's package with that version).
// The sites are served over plain HTTP on 127.0.0.1, as apt trusts the signature, not the
// transport, and apt runs with a configuration of its own: its own sources, lists, cache and a
// copy of the status file, so that the machine's apt state is never read or changed.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  chmodSync,
  cpSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";
import { promisify } from "node:util";

import { answerFromFolder } from "../support/static-files.mjs";
import { launchBrowser } from "../ui/harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);
const run = promisify(execFile);

const root = new URL("../..", import.meta.url).pathname;
const BUILD_DIR = process.env.VIREO_BUILD_DIR;
// The address the sites are built for; the test's apt reaches the same files over plain HTTP.
const SITE_BASE = "https://127.0.0.1/vireo";
const PREFIX = "/vireo/";
const KEYRING = "vireo-ai-archive-keyring.gpg";

// A short folder: gpg-agent's socket path has a length limit.
const work = mkdtempSync("/tmp/va-");
const gnupg = join(work, "g");
mkdirSync(gnupg);
chmodSync(gnupg, 0o700);
const gpgEnv = { ...process.env, GNUPGHOME: gnupg };
const gpg = (...args) =>
  execFileSync("gpg", ["--batch", ...args], {
    env: gpgEnv,
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  });

function makeKey(name) {
  gpg(
    "--passphrase",
    "",
    "--quick-gen-key",
    `${name} <${name}@vireo.test>`,
    "ed25519",
    "sign",
    "never",
  );
  return gpg("--with-colons", "--list-keys", `${name}@vireo.test`)
    .split("\n")
    .find((line) => line.startsWith("fpr:"))
    .split(":")[9];
}

function site(script, out, ...args) {
  return execFileSync(
    script,
    [SITE_BASE, "--from", BUILD_DIR, "--out", out, ...args],
    { env: gpgEnv, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] },
  );
}

// The same, with what it wrote to standard error.
const siteReporting = (script, out, ...args) =>
  promisify(execFile)(
    script,
    [SITE_BASE, "--from", BUILD_DIR, "--out", out, ...args],
    { env: gpgEnv, encoding: "utf8" },
  );

const poolOf = (siteDir) =>
  readdirSync(join(siteDir, "apt/pool/main/v/vireo-ai")).sort();

const nextVersion = (version) =>
  version.replace(/(\d+)$/, (patch) => String(Number(patch) + 1));

// The same package under a higher version, as the next release's build would make it.
function repackage(deb, version) {
  const tree = join(work, "repack");
  execFileSync("dpkg-deb", ["-R", deb, tree]);
  const control = join(tree, "DEBIAN/control");
  writeFileSync(
    control,
    readFileSync(control, "utf8").replace(
      /^Version: .*$/m,
      `Version: ${version}`,
    ),
  );
  const out = join(work, `vireo-ai_${version}_amd64.deb`);
  execFileSync("dpkg-deb", ["--root-owner-group", "-b", tree, out], {
    stdio: "ignore",
  });
  rmSync(tree, { recursive: true });
  return out;
}

// A copy of what scripts/site reads of the tree, with the next release on top of CHANGELOG.md.
function treeWithRelease(version) {
  const tree = join(work, "tree");
  cpSync(join(root, "scripts/site"), join(tree, "scripts/site"));
  cpSync(join(root, "packaging"), join(tree, "packaging"), { recursive: true });
  const changelog = readFileSync(join(root, "CHANGELOG.md"), "utf8");
  const first = changelog.indexOf("\n## ") + 1;
  writeFileSync(
    join(tree, "CHANGELOG.md"),
    `${changelog.slice(0, first)}## ${version} (2027-01-04)\n\n- 软件源中的第二个版本。\n\n${changelog.slice(first)}`,
  );
  return tree;
}

const debIn = (siteDir) => {
  const downloads = join(siteDir, "downloads");
  return join(
    downloads,
    readdirSync(downloads).find((name) => name.endsWith(".deb")),
  );
};
const sha256 = (file) =>
  createHash("sha256").update(readFileSync(file)).digest("hex");

// One apt of the test's own: every directory it reads or writes is below `dir`. The status file
// is a copy of the machine's, so that dependencies resolve against what is installed here.
function privateApt(name, { port, installed } = {}) {
  const dir = join(work, name);
  for (const sub of [
    "etc/sources.list.d",
    "etc/apt.conf.d",
    "etc/preferences.d",
    "etc/trusted.gpg.d",
    "state/lists/partial",
    "cache/archives/partial",
    "log",
  ])
    mkdirSync(join(dir, sub), { recursive: true });
  writeFileSync(join(dir, "etc/sources.list"), "");
  let status = readFileSync("/var/lib/dpkg/status", "utf8");
  if (installed)
    status += `\n${execFileSync("dpkg-deb", ["-f", installed], { encoding: "utf8" }).trimEnd()}\nStatus: install ok installed\n`;
  writeFileSync(join(dir, "status"), status);
  const config = join(dir, "apt.conf");
  writeFileSync(
    config,
    [
      `Dir::Etc "${dir}/etc/";`,
      `Dir::Etc::Parts "${dir}/etc/apt.conf.d/";`,
      `Dir::Etc::SourceList "${dir}/etc/sources.list";`,
      `Dir::Etc::SourceParts "${dir}/etc/sources.list.d/";`,
      `Dir::Etc::Trusted "${dir}/etc/trusted.gpg";`,
      `Dir::Etc::TrustedParts "${dir}/etc/trusted.gpg.d/";`,
      `Dir::Etc::Preferences "${dir}/etc/preferences";`,
      `Dir::Etc::PreferencesParts "${dir}/etc/preferences.d/";`,
      `Dir::State "${dir}/state/";`,
      `Dir::State::Lists "${dir}/state/lists/";`,
      `Dir::State::status "${dir}/status";`,
      `Dir::Cache "${dir}/cache/";`,
      `Dir::Log "${dir}/log/";`,
      // Its folders are the test's own, which apt's download user could not enter.
      `APT::Sandbox::User "root";`,
      `APT::Architectures { "amd64"; };`,
      `Acquire::Languages "none";`,
      `Acquire::http::Proxy "DIRECT";`,
      `Acquire::Retries "0";`,
      "",
    ].join("\n"),
  );
  const apt = {
    dir,
    // The user's two steps: the keyring into place, the source entry beside the others. Here
    // the keyring's place is the test's and the address is the served one.
    addSource(siteDir) {
      const keyring = join(dir, KEYRING);
      cpSync(join(siteDir, "apt", KEYRING), keyring);
      const entry = readFileSync(join(siteDir, "apt/vireo-ai.sources"), "utf8")
        .replace(`${SITE_BASE}/apt/`, `http://127.0.0.1:${port}${PREFIX}apt/`)
        .replace(`/usr/share/keyrings/${KEYRING}`, keyring);
      writeFileSync(join(dir, "etc/sources.list.d/vireo-ai.sources"), entry);
    },
    async run(tool, ...args) {
      try {
        const { stdout, stderr } = await run(tool, args, {
          env: { ...process.env, APT_CONFIG: config, LC_ALL: "C" },
          timeout: 120000,
          maxBuffer: 16 << 20,
        });
        return { code: 0, stdout, stderr };
      } catch (error) {
        if (error.code === undefined || typeof error.code === "string")
          throw error;
        return { code: error.code, stdout: error.stdout, stderr: error.stderr };
      }
    },
    async policy() {
      return (await apt.run("apt-cache", "policy", "vireo-ai")).stdout;
    },
  };
  return apt;
}

const candidateOf = (policy) => /Candidate: (\S+)/.exec(policy)?.[1];

describe("the release site's APT repository", () => {
  let publisherKey;
  let otherKey;
  let first;
  let second;
  let version;
  let next;
  let nextDeb;
  let tree;
  let server;
  let port;
  let served;

  before(
    async () => {
      publisherKey = makeKey("publisher");
      otherKey = makeKey("other");
      first = join(work, "s1");
      site(join(root, "scripts/site"), first, "--sign-key", publisherKey);
      version = execFileSync("dpkg-deb", ["-f", debIn(first), "Version"], {
        encoding: "utf8",
      }).trim();
      next = nextVersion(version);
      tree = treeWithRelease(next);
      nextDeb = repackage(debIn(first), next);
      second = join(work, "s2");
      site(
        join(tree, "scripts/site"),
        second,
        "--deb",
        nextDeb,
        "--previous",
        first,
        "--sign-key",
        publisherKey,
      );

      server = createServer((req, response) => {
        const { pathname } = new URL(req.url, "http://x");
        if (!pathname.startsWith(PREFIX)) return response.writeHead(404).end();
        answerFromFolder(
          served,
          pathname,
          pathname.slice(PREFIX.length),
          response,
        ).catch(() => response.writeHead(500).end());
      });
      await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
      port = server.address().port;
    },
    { timeout: 180000 },
  );
  after(() => {
    server?.closeAllConnections();
    server?.close();
    execFileSync("gpgconf", ["--kill", "all"], { env: gpgEnv });
    rmSync(work, { recursive: true, force: true });
  });

  test("the repository holds the release, a public keyring and the source entry", () => {
    const repo = join(first, "apt");
    for (const file of [
      "dists/stable/Release",
      "dists/stable/InRelease",
      "dists/stable/Release.gpg",
      "dists/stable/main/binary-amd64/Packages",
      "dists/stable/main/binary-amd64/Packages.gz",
      `pool/main/v/vireo-ai/vireo-ai_${version}_amd64.deb`,
    ])
      assert.ok(existsSync(join(repo, file)), file);
    assert.equal(
      readFileSync(join(repo, "vireo-ai.sources"), "utf8"),
      [
        "Types: deb",
        `URIs: ${SITE_BASE}/apt/`,
        "Suites: stable",
        "Components: main",
        "Architectures: amd64",
        `Signed-By: /usr/share/keyrings/${KEYRING}`,
        "",
      ].join("\n"),
    );
    // The keyring is the publisher's public key alone, nothing secret.
    const shown = gpg("--with-colons", "--show-keys", join(repo, KEYRING));
    assert.deepEqual(
      shown
        .split("\n")
        .filter((l) => /^(pub|sec|ssb|sub):/.test(l))
        .map((l) => l.split(":")[0]),
      ["pub"],
    );
    assert.ok(shown.includes(`fpr:::::::::${publisherKey}:`));
  });

  test("the download page shows the repository's steps, each with a copy button", () => {
    const html = readFileSync(join(first, "downloads/index.html"), "utf8");
    for (const command of [
      `sudo wget -O /usr/share/keyrings/${KEYRING} ${SITE_BASE}/apt/${KEYRING}`,
      `sudo wget -O /etc/apt/sources.list.d/vireo-ai.sources ${SITE_BASE}/apt/vireo-ai.sources`,
      "sudo apt update &amp;&amp; sudo apt install vireo-ai",
    ])
      assert.ok(
        html.includes(
          `<pre>${command}</pre><button type="button" class="copy" data-command="${command}">`,
        ),
        command,
      );
    assert.ok(
      html.includes(publisherKey),
      "the page names the key's fingerprint",
    );
    assert.ok(
      html.includes(`sudo apt-get install ./vireo-ai_${version}_amd64.deb`),
    );
  });

  test("each copy button of the download page puts its command on the clipboard", async () => {
    served = first;
    const browser = await launchBrowser();
    try {
      const context = await browser.newContext({ locale: "zh-CN" });
      await context.grantPermissions(["clipboard-read", "clipboard-write"]);
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (error) => errors.push(String(error)));
      await page.goto(`http://127.0.0.1:${port}${PREFIX}downloads/`);
      const commands = await page.$$eval("button.copy", (buttons) =>
        buttons.map((button) => button.dataset.command),
      );
      assert.equal(commands.length, 4);
      for (const [index, command] of commands.entries()) {
        await page.locator("button.copy").nth(index).click();
        await page.waitForFunction(
          (i) =>
            document.querySelectorAll("button.copy")[i].textContent ===
            "已复制",
          index,
        );
        assert.equal(
          await page.evaluate(() => navigator.clipboard.readText()),
          command,
        );
        assert.equal(
          command,
          await page.locator(".command pre").nth(index).textContent(),
        );
      }
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
    }
  });

  test("apt accepts the first release's signature and resolves the package with its dependencies", async () => {
    served = first;
    const apt = privateApt("apt1", { port });
    apt.addSource(first);
    const update = await apt.run("apt-get", "update");
    assert.equal(update.code, 0, update.stderr);
    assert.doesNotMatch(update.stderr, /^[WE]:/m);
    assert.equal(candidateOf(await apt.policy()), version);

    const install = await apt.run("apt-get", "install", "-s", "vireo-ai");
    assert.equal(install.code, 0, install.stdout + install.stderr);
    assert.match(
      install.stdout,
      new RegExp(
        `^Inst vireo-ai \\(${version} Vireo AI:stable \\[amd64\\]\\)`,
        "m",
      ),
    );
    const shown = (await apt.run("apt-cache", "show", "vireo-ai")).stdout;
    const depends = execFileSync("dpkg-deb", ["-f", debIn(first), "Depends"], {
      encoding: "utf8",
    }).trim();
    assert.ok(shown.includes(`Depends: ${depends}\n`), shown);

    const download = await apt.run(
      "apt-get",
      "install",
      "--download-only",
      "-y",
      "vireo-ai",
    );
    assert.equal(download.code, 0, download.stderr);
    assert.equal(
      sha256(join(apt.dir, `cache/archives/vireo-ai_${version}_amd64.deb`)),
      sha256(debIn(first)),
    );
  });

  test("the second release offers the upgrade and keeps the first version installable", async () => {
    served = second;
    const upgrading = privateApt("apt2", { port, installed: debIn(first) });
    upgrading.addSource(second);
    const update = await upgrading.run("apt-get", "update");
    assert.equal(update.code, 0, update.stderr);
    const policy = await upgrading.policy();
    console.log(
      `apt-cache policy vireo-ai after the second release:\n${policy}`,
    );
    assert.match(policy, new RegExp(`Installed: ${version}\\n`));
    assert.equal(candidateOf(policy), next);
    assert.match(policy, new RegExp(`^ {5}${next} 500$`, "m"));
    assert.match(policy, new RegExp(`^ \\*\\*\\* ${version} 500$`, "m"));

    const upgrade = await upgrading.run(
      "apt-get",
      "install",
      "-s",
      "--only-upgrade",
      "vireo-ai",
    );
    assert.equal(upgrade.code, 0, upgrade.stderr);
    assert.match(
      upgrade.stdout,
      new RegExp(`^Inst vireo-ai \\[${version}\\] \\(${next} `, "m"),
    );

    // Going back: the first version still downloads from the second release's pool, intact.
    const fresh = privateApt("apt3", { port });
    fresh.addSource(second);
    assert.equal((await fresh.run("apt-get", "update")).code, 0);
    const back = await fresh.run(
      "apt-get",
      "install",
      "--download-only",
      "-y",
      `vireo-ai=${version}`,
    );
    assert.equal(back.code, 0, back.stderr);
    assert.equal(
      sha256(join(fresh.dir, `cache/archives/vireo-ai_${version}_amd64.deb`)),
      sha256(debIn(first)),
    );
  });

  test("a release written over the published site keeps its pool; without the key no apt/ is written, and the script says so", async () => {
    const over = join(work, "over");
    cpSync(first, over, { recursive: true });
    await siteReporting(
      join(tree, "scripts/site"),
      over,
      "--deb",
      nextDeb,
      "--sign-key",
      publisherKey,
    );
    assert.deepEqual(
      poolOf(over),
      [`vireo-ai_${next}_amd64.deb`, `vireo-ai_${version}_amd64.deb`].sort(),
    );
    assert.deepEqual(poolOf(second), poolOf(over));

    const unsigned = join(work, "unsigned");
    const { stderr } = await siteReporting(
      join(tree, "scripts/site"),
      unsigned,
      "--deb",
      nextDeb,
    );
    assert.match(
      stderr,
      /no apt\/ repository written: it needs the publisher's key \(--sign-key KEYID\)/,
    );
    assert.equal(existsSync(join(unsigned, "apt")), false);
    assert.equal(
      readFileSync(join(unsigned, "downloads/index.html"), "utf8").includes(
        "sources.list.d",
      ),
      false,
    );
  });

  test("a key that is not in the publisher's keyring stops the script before it writes anything", async () => {
    const out = join(work, "unknown-key");
    await assert.rejects(
      siteReporting(
        join(tree, "scripts/site"),
        out,
        "--deb",
        nextDeb,
        "--sign-key",
        "0".repeat(40),
      ),
      (error) => error.code === 2 && /no secret key "0{40}"/.test(error.stderr),
    );
    assert.equal(existsSync(out), false);
  });

  const tamperings = [
    {
      name: "a Release changed after signing",
      tamper(dists) {
        for (const file of ["Release", "InRelease"]) {
          const path = join(dists, file);
          const text = readFileSync(path, "utf8");
          assert.ok(text.includes("Label: Vireo AI\n"));
          writeFileSync(
            path,
            text.replace("Label: Vireo AI\n", "Label: Vireo AI changed\n"),
          );
        }
      },
      refusal: /BADSIG/,
    },
    {
      name: "a changed Release without InRelease",
      tamper(dists) {
        rmSync(join(dists, "InRelease"));
        const path = join(dists, "Release");
        writeFileSync(
          path,
          readFileSync(path, "utf8").replace(
            "Suite: stable",
            "Suite: stable\nX-Changed: yes",
          ),
        );
      },
      refusal: /BADSIG/,
    },
    {
      name: "a Release signed by another key",
      tamper(dists) {
        const release = join(dists, "Release");
        gpg(
          "--yes",
          "--local-user",
          otherKey,
          "--clearsign",
          "--output",
          join(dists, "InRelease"),
          release,
        );
        gpg(
          "--yes",
          "--local-user",
          otherKey,
          "--armor",
          "--detach-sign",
          "--output",
          join(dists, "Release.gpg"),
          release,
        );
      },
      refusal: /NO_PUBKEY/,
    },
  ];
  for (const [index, { name, tamper, refusal }] of tamperings.entries()) {
    test(`apt refuses ${name}`, async () => {
      const copy = join(work, `tampered${index}`);
      cpSync(second, copy, { recursive: true });
      tamper(join(copy, "apt/dists/stable"));
      served = copy;
      const apt = privateApt(`apt-tampered${index}`, { port });
      apt.addSource(second);
      const update = await apt.run("apt-get", "update");
      assert.notEqual(update.code, 0, update.stdout + update.stderr);
      assert.match(update.stderr, refusal);
      assert.equal(candidateOf(await apt.policy()), undefined);
    });
  }

  test("the machine's own apt lists name no test repository", () => {
    const lists = readdirSync("/var/lib/apt/lists");
    assert.deepEqual(
      lists.filter((name) => name.startsWith("127.0.0.1")),
      [],
    );
  });
});
