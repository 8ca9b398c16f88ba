#!/usr/bin/env node
// Writes the package's copyright file in Debian's machine-readable format: the program itself, its
// artwork, and every npm package that can end up in the user interface embedded in the executable.
//
// Which npm packages: every entry of ui/package-lock.json that npm does not mark "dev", that is the
// production dependencies and everything they pull in. The UI build (Vite) can only bundle modules
// it reaches from the UI's own imports, and a development-only package reached that way would be a
// fault of its own; so this set covers the bundle, erring on the side of naming a package whose code
// the bundler dropped (for example a command-line helper of a library). Reading it from the
// lockfile at build time keeps the file in step with every dependency change.
//
// usage: copyright.mjs --ui UI_DIR --out FILE --name NAME --contact CONTACT --source URL
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));

// Licence texts kept beside this script, by DEP-5 short name.
const OWN_TEXTS = join(here, 'licenses');
// Licences whose text every Debian system has; the copyright file points to it.
const COMMON = {
  'Apache-2.0': 'Apache-2.0',
  'MPL-2.0': 'MPL-2.0',
  'CC0-1.0': 'CC0-1.0',
  'GPL-2': 'GPL-2',
  'GPL-3': 'GPL-3',
  'LGPL-2.1': 'LGPL-2.1',
  'LGPL-3': 'LGPL-3',
};
const SPDX_TO_DEP5 = {
  MIT: 'Expat',
  ISC: 'ISC',
  '0BSD': '0BSD',
  'BSD-2-Clause': 'BSD-2-clause',
  'BSD-3-Clause': 'BSD-3-clause',
  Zlib: 'Zlib',
  'Apache-2.0': 'Apache-2.0',
  'MPL-2.0': 'MPL-2.0',
  'CC0-1.0': 'CC0-1.0',
  'GPL-2.0': 'GPL-2',
  'GPL-2.0-only': 'GPL-2',
  'GPL-2.0-or-later': 'GPL-2+',
  'GPL-3.0': 'GPL-3',
  'GPL-3.0-only': 'GPL-3',
  'GPL-3.0-or-later': 'GPL-3+',
  'LGPL-2.1': 'LGPL-2.1',
  'LGPL-2.1-only': 'LGPL-2.1',
  'LGPL-2.1-or-later': 'LGPL-2.1+',
  'LGPL-3.0': 'LGPL-3',
  'LGPL-3.0-only': 'LGPL-3',
  'LGPL-3.0-or-later': 'LGPL-3+',
};
// Where a package's metadata does not say what its own licence file says. Keyed by name and the
// metadata's value, so that a later version with corrected metadata is read as it is.
const CORRECTIONS = {
  // "BSD" names no licence; the package's LICENSE is the two-clause text.
  'duck@BSD': 'BSD-2-Clause',
  // The icons derived from Feather stay under Feather's MIT licence (see the package's LICENSE).
  'lucide-preact@ISC': 'ISC AND MIT',
};

export function bundledPackages(lock, nodeModulesRoot) {
  const packages = [];
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    if (path === '' || entry.dev || entry.link) continue;
    const dir = join(nodeModulesRoot, path);
    // An optional dependency for another platform is in the lockfile but not installed.
    if (!existsSync(join(dir, 'package.json'))) {
      if (entry.optional || entry.devOptional) continue;
      throw new Error(`${path} is in the lockfile but not installed: run npm ci in ui/`);
    }
    const meta = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    packages.push({
      path,
      dir,
      name: meta.name,
      version: entry.version ?? meta.version,
      licence: entry.license ?? meta.license,
      meta,
    });
  }
  return packages.sort((a, b) => a.path.localeCompare(b.path));
}

export function dep5Licence(name, spdx) {
  if (typeof spdx !== 'string' || !spdx.trim()) throw new Error(`${name} declares no licence`);
  const expression = CORRECTIONS[`${name}@${spdx}`] ?? spdx;
  const inner = expression.trim().replace(/^\((.*)\)$/, '$1');
  if (/[()]/.test(inner))
    throw new Error(`${name}: cannot read the licence expression "${expression}"`);
  return inner
    .split(/\s+(OR|AND)\s+/)
    .map((part, i) => {
      if (i % 2 === 1) return part.toLowerCase();
      const short = SPDX_TO_DEP5[part];
      if (!short)
        throw new Error(
          `${name}: licence "${part}" is not known here; add it to packaging/copyright.mjs`,
        );
      return short;
    })
    .join(' ');
}

const decodeEntities = (text) =>
  text
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&');

// Copyright statements of a text: lines that begin with "Copyright" or "(c)" and go on to name a
// holder, not the licence's own references to "the above copyright notice". A licence text that a
// package includes brings its publisher's line (the FSF's in GPL texts): that is not a holder.
export function copyrightLines(text) {
  const lines = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = decodeEntities(raw.replace(/^[\s#>*/]+/, '').trim());
    const match = /^(?:copyright\b|\(c\)|©)\s*(?:\(c\)|©)?\s*(.*)$/i.exec(line);
    if (!match || !match[1]) continue;
    const holder = match[1].trim();
    if (/^(notice|holders?|owners?|and\b|on\b|law|statement|license)/i.test(holder)) continue;
    if (/Free Software Foundation/i.test(holder)) continue;
    if (!lines.includes(holder)) lines.push(holder);
  }
  return lines;
}

function holdersOf(pkg) {
  const files = readdirSync(pkg.dir);
  const licenceFiles = files.filter((f) => /^(licen[cs]e|copying)([.-]|$)/i.test(f));
  const readmes = files.filter((f) => /^readme([.-]|$)/i.test(f));
  for (const group of [licenceFiles, readmes]) {
    const found = group.flatMap((f) => copyrightLines(readFileSync(join(pkg.dir, f), 'utf8')));
    if (found.length) return [...new Set(found)];
  }
  const author = pkg.meta.author;
  const authorName = typeof author === 'string' ? author : author?.name;
  return [authorName?.trim() || `the ${pkg.name} authors`];
}

function field(name, lines) {
  const [first, ...rest] = lines;
  return [`${name}: ${first}`, ...rest.map((l) => ` ${l}`)].join('\n');
}

// A standalone licence paragraph: the short name, then the text with blank lines as " .".
function licenceParagraph(short) {
  const base = short.replace(/\+$/, '');
  const own = join(OWN_TEXTS, base);
  let body;
  if (existsSync(own)) {
    body = readFileSync(own, 'utf8').trimEnd().split('\n');
  } else if (COMMON[base]) {
    const later = short.endsWith('+') ? ', or (at your option) any later version' : '';
    body = [
      `Licensed under the ${base} licence${later}.`,
      '',
      `On Debian systems, the full text of the ${base} licence can be found in`,
      `/usr/share/common-licenses/${COMMON[base]}.`,
    ];
  } else {
    throw new Error(`no text for the licence ${short}: add it to packaging/licenses/${base}`);
  }
  return [`License: ${short}`, ...body.map((l) => (l.trim() ? ` ${l}` : ' .'))].join('\n');
}

export function copyrightFile({ packages, name, contact, source }) {
  const paragraphs = [
    [
      'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
      `Upstream-Name: ${name}`,
      `Upstream-Contact: ${contact}`,
      `Source: ${source}`,
      field('Comment', [
        'The web interface embedded in the program is built from ui/ together with',
        'the npm packages named below: every package that ui/package-lock.json needs',
        'outside development (the production dependencies and what they pull in).',
        'This file is generated from that lockfile each time the package is built.',
      ]),
    ].join('\n'),
    ['Files: *', 'Copyright: 2026 The Vireo AI authors', 'License: Expat'].join('\n'),
    [
      'Files: ui/art/* ui/public/assets/* packaging/scale_icon.cpp',
      'Copyright: 2026 The Vireo AI authors',
      'License: Expat',
      field('Comment', [
        "The logo, the application icon and the practice windows' artwork are drawn",
        'for this program (SVG sources in ui/art). No font is shipped: the interface',
        "uses the system's fonts.",
      ]),
    ].join('\n'),
  ];
  const used = new Set(['Expat']);
  for (const pkg of packages) {
    const licence = dep5Licence(pkg.name, pkg.licence);
    for (const short of licence.split(/ (?:or|and) /)) used.add(short);
    paragraphs.push(
      [
        `Files: ui/${pkg.path}/*`,
        field('Copyright', holdersOf(pkg)),
        `License: ${licence}`,
        `Comment: npm package ${pkg.name} ${pkg.version}`,
      ].join('\n'),
    );
  }
  for (const short of [...used].sort()) paragraphs.push(licenceParagraph(short));
  return paragraphs.join('\n\n') + '\n';
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { values } = parseArgs({
    options: {
      ui: { type: 'string' },
      out: { type: 'string' },
      name: { type: 'string' },
      contact: { type: 'string' },
      source: { type: 'string' },
    },
  });
  for (const key of ['ui', 'out', 'name', 'contact', 'source']) {
    if (!values[key]) {
      console.error(
        'usage: copyright.mjs --ui UI_DIR --out FILE --name NAME --contact CONTACT --source URL',
      );
      process.exit(2);
    }
  }
  try {
    const lock = JSON.parse(readFileSync(join(values.ui, 'package-lock.json'), 'utf8'));
    const packages = bundledPackages(lock, values.ui);
    writeFileSync(values.out, copyrightFile({ packages, ...values }));
  } catch (error) {
    console.error(`copyright.mjs: ${error.message}`);
    process.exit(1);
  }
}
