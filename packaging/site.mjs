#!/usr/bin/env node
// Assembles the product's service as static files, from a built Debian package and the UI build:
//
//   api/client-config               {"mockBaseUrl": BASE/}: where the app finds the mock pages
//   api/updates/linux/latest.json   the update manifest of the package
//   downloads/<package>.deb         the package, and downloads/index.html, the page the app opens
//   desktop/mock-exam/, desktop/mock-interview/, assets/   the mock pages and what they load
//   index.html                      sends a visitor of BASE/ to downloads/
//   (apt/, the APT repository, is written beside them by apt-repository.sh; with --apt-key the
//   download page shows how to add it, naming the key's fingerprint)
//   .htaccess, _headers             the JSON type for api/client-config on hosts that read them
//
// usage: site.mjs --base URL --deb FILE --ui-dist DIR --changelog CHANGELOG.md --out DIR
//                [--apt-key FINGERPRINT]
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { parseChangelog, releaseNotes } from './changelog.mjs';

// The largest package the app downloads.
const SIZE_LIMIT = 536870912;

// BASE_URL as the app will use it: an https address without query or fragment, without the
// trailing slashes (the pages and files are addressed below it).
export function siteBase(text) {
  let url;
  try {
    url = new URL(text.trim());
  } catch {
    throw new Error(`"${text}" is not an absolute URL`);
  }
  if (url.protocol !== 'https:')
    throw new Error('the site must be served over https (the mock pages record the screen)');
  if (url.search || url.hash || url.username || url.password)
    throw new Error('the site address takes no query, fragment or user');
  return url.href.replace(/\/+$/, '');
}

const escapeHtml = (text) =>
  String(text).replace(
    /[&<>"']/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c],
  );

export function manifest({ base, version, date, notes, fileName, sha256, size }) {
  if (size < 1 || size > SIZE_LIMIT)
    throw new Error(`the package's size ${size} is outside what the app accepts`);
  return {
    version,
    publishedAt: date,
    notes,
    url: `${base}/downloads/${encodeURIComponent(fileName)}`,
    sha256,
    size,
  };
}

// The commands that add the site's APT repository and install from it, in the order they run.
export function aptCommands(base) {
  return [
    `sudo wget -O /usr/share/keyrings/vireo-ai-archive-keyring.gpg ${base}/apt/vireo-ai-archive-keyring.gpg`,
    `sudo wget -O /etc/apt/sources.list.d/vireo-ai.sources ${base}/apt/vireo-ai.sources`,
    'sudo apt update && sudo apt install vireo-ai',
  ];
}

// A command with a button that copies it; the page's one script wires every such button.
const copyableCommand = (command) =>
  `<div class="command"><pre>${escapeHtml(command)}</pre><button type="button" class="copy" data-command="${escapeHtml(command)}">复制</button></div>`;

const COPY_SCRIPT = `<script>
      for (const button of document.querySelectorAll('button.copy')) {
        button.addEventListener('click', () => {
          const done = (text) => {
            button.textContent = text;
            setTimeout(() => (button.textContent = '复制'), 1500);
          };
          if (!navigator.clipboard) return done('请手动复制');
          navigator.clipboard.writeText(button.dataset.command).then(
            () => done('已复制'),
            () => done('请手动复制'),
          );
        });
      }
    </script>`;

function aptSection(base, fingerprint) {
  const [keyring, source, install] = aptCommands(base).map(copyableCommand);
  return `
      <section id="apt">
        <h2>通过软件源安装（推荐）</h2>
        <p>添加 Vireo AI 的 APT 软件源后，新版会随系统更新一起安装，并由发布者的签名校验。</p>
        <p>1. 下载软件源的签名公钥：</p>
        ${keyring}
        <p>2. 添加软件源：</p>
        ${source}
        <p>3. 安装：</p>
        ${install}
        <p>公钥指纹：<code id="apt-key">${escapeHtml(fingerprint)}</code></p>
      </section>`;
}

function megabytes(size) {
  return `${(size / 1048576).toFixed(1)} MB`;
}

export function downloadsPage({ base, version, date, notes, fileName, sha256, size, aptKey }) {
  const file = escapeHtml(fileName);
  return `<!doctype html>
<html lang="zh-CN">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <meta name="theme-color" content="#eef3f7" />
    <link rel="icon" type="image/png" href="../assets/vireo-logo.png" />
    <title>下载 Vireo AI ${escapeHtml(version)}</title>
    <style>
      :root {
        --font: Inter, 'Segoe UI', 'Microsoft YaHei', sans-serif;
        --text: #17243b;
        --muted: #718097;
        --line: #dce5ed;
        --soft: #f3f7fa;
        --blue: #2877db;
        --blue-dark: #1759ae;
        --page: #f7fafc;
        color: var(--text);
        font-family: var(--font);
        font-size: 14px;
        line-height: 1.5;
      }
      body {
        margin: 0;
        min-height: 100vh;
        background:
          radial-gradient(circle at 12% 0%, #e3f0fb 0, transparent 42%),
          radial-gradient(circle at 100% 20%, #efeafb 0, transparent 38%), var(--page);
      }
      header {
        display: flex;
        align-items: center;
        gap: 10px;
        padding: 16px 32px;
        border-bottom: 1px solid var(--line);
        background: rgba(255, 255, 255, 0.78);
        font-size: 15px;
      }
      header img { border-radius: 8px; }
      main { max-width: 760px; margin: 40px auto; padding: 0 24px; }
      section {
        margin-bottom: 20px;
        padding: 24px 28px;
        border: 1px solid var(--line);
        border-radius: 18px;
        background: rgba(255, 255, 255, 0.86);
        box-shadow: 0 18px 40px rgba(23, 36, 59, 0.06);
      }
      h1 { margin: 0 0 8px; font-size: 26px; }
      h2 { margin: 0 0 12px; font-size: 16px; }
      p { margin: 0 0 10px; color: var(--muted); }
      .download {
        display: inline-block;
        margin: 8px 0 4px;
        padding: 10px 20px;
        border-radius: 12px;
        color: #fff;
        background: linear-gradient(135deg, var(--blue), var(--blue-dark));
        font-weight: 650;
        text-decoration: none;
      }
      .download:focus-visible { outline: 2px solid rgba(40, 119, 219, 0.42); outline-offset: 2px; }
      pre, code { font-family: ui-monospace, 'DejaVu Sans Mono', monospace; font-size: 13px; }
      pre {
        margin: 0 0 10px;
        padding: 12px 14px;
        overflow-x: auto;
        border-radius: 10px;
        background: var(--soft);
        white-space: pre-wrap;
        word-break: break-all;
      }
      ul { margin: 0; padding-left: 20px; }
      .command { display: flex; gap: 8px; align-items: flex-start; }
      .command pre { flex: 1; }
      .copy {
        flex: none;
        padding: 8px 12px;
        border: 1px solid var(--line);
        border-radius: 10px;
        color: var(--blue-dark);
        background: #fff;
        font: inherit;
        cursor: pointer;
      }
    </style>
  </head>
  <body>
    <header>
      <img src="../assets/vireo-logo.png" alt="" width="30" height="30" />
      <strong>Vireo AI</strong>
    </header>
    <main>
      <section>
        <h1>Vireo AI 练习助手</h1>
        <p>求职面试与笔试的桌面练习助手：置顶的小窗口识别屏幕上的笔试题、听取练习音频中的面试问题，并结合你的简历与笔记给出回答建议。使用你自己的 OpenAI 兼容 AI 服务，API Key 保存在系统的安全凭据存储中。</p>
        <a class="download" href="${file}">下载 ${escapeHtml(version)} 版（${megabytes(size)}）</a>
        <p>Debian 12 · amd64 · 发布于 ${escapeHtml(date)}</p>
      </section>
${aptKey ? aptSection(base, aptKey) : ''}
      <section>
        <h2>${aptKey ? '直接下载安装包' : '安装'}</h2>
        <p>在下载目录中运行：</p>
        ${copyableCommand(`sudo apt-get install ./${fileName}`)}
        <p>安装后可从应用菜单启动“Vireo AI”，或在终端中运行 <code>vireo-ai</code>。</p>
      </section>
      <section>
        <h2>校验</h2>
        <p>SHA-256：</p>
        <pre id="sha256">${escapeHtml(sha256)}</pre>
        <pre>echo '${escapeHtml(sha256)}  ${file}' | sha256sum -c</pre>
      </section>
      <section>
        <h2>更新说明</h2>
        <ul>
${notes.map((note) => `          <li>${escapeHtml(note)}</li>`).join('\n')}
        </ul>
      </section>
    </main>
    ${COPY_SCRIPT}
  </body>
</html>
`;
}

// The site's top address has nothing of its own: send visitors to the download page.
const TOP_PAGE = `<!doctype html>
<html lang="zh-CN">
  <head>
    <meta charset="UTF-8" />
    <meta http-equiv="refresh" content="0; url=downloads/" />
    <title>Vireo AI</title>
  </head>
  <body>
    <p><a href="downloads/">Vireo AI 下载</a></p>
  </body>
</html>
`;

// Static hosts pick a file's type by its name; api/client-config has none. Apache reads
// .htaccess, Netlify and Cloudflare Pages read _headers; other hosts are configured by hand.
const HTACCESS = `<Files "client-config">
  ForceType application/json
</Files>
`;
const HEADERS = `/api/client-config
  Content-Type: application/json
`;

export function buildSite({ base, deb, uiDist, changelog, out, aptKey }) {
  const fileName = basename(deb);
  const version = execFileSync('dpkg-deb', ['-f', deb, 'Version'], { encoding: 'utf8' }).trim();
  const { date, notes } = releaseNotes(parseChangelog(readFileSync(changelog, 'utf8')), version);
  const body = readFileSync(deb);
  const facts = {
    base,
    version,
    date,
    notes,
    fileName,
    sha256: createHash('sha256').update(body).digest('hex'),
    size: statSync(deb).size,
    aptKey,
  };

  rmSync(out, { recursive: true, force: true });
  const write = (path, text) => {
    mkdirSync(dirname(join(out, path)), { recursive: true });
    writeFileSync(join(out, path), text);
  };
  write('api/client-config', JSON.stringify({ mockBaseUrl: `${base}/` }) + '\n');
  write('api/updates/linux/latest.json', JSON.stringify(manifest(facts), null, 2) + '\n');
  write(`downloads/${fileName}`, body);
  write('downloads/index.html', downloadsPage(facts));
  write('index.html', TOP_PAGE);
  write('.htaccess', HTACCESS);
  write('_headers', HEADERS);
  cpSync(join(uiDist, 'desktop'), join(out, 'desktop'), { recursive: true });
  cpSync(join(uiDist, 'assets'), join(out, 'assets'), { recursive: true });
  return facts;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { values } = parseArgs({
    options: {
      base: { type: 'string' },
      deb: { type: 'string' },
      'ui-dist': { type: 'string' },
      changelog: { type: 'string' },
      out: { type: 'string' },
      'apt-key': { type: 'string' },
    },
  });
  for (const key of ['base', 'deb', 'ui-dist', 'changelog', 'out']) {
    if (!values[key]) {
      console.error(
        'usage: site.mjs --base URL --deb FILE --ui-dist DIR --changelog CHANGELOG.md --out DIR',
      );
      process.exit(2);
    }
  }
  try {
    const facts = buildSite({
      base: siteBase(values.base),
      deb: values.deb,
      uiDist: values['ui-dist'],
      changelog: values.changelog,
      out: values.out,
      aptKey: values['apt-key'],
    });
    console.log(
      `site for ${facts.version} in ${values.out} (${facts.fileName}, sha256 ${facts.sha256})`,
    );
  } catch (error) {
    console.error(`site.mjs: ${error.message}`);
    process.exit(1);
  }
}
