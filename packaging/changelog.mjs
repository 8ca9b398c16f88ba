#!/usr/bin/env node
// Reads CHANGELOG.md (releases newest first, each "## VERSION (YYYY-MM-DD)" followed by "- " lines)
// and writes what the package and the release site take from it.
//
//   changelog.mjs debian CHANGELOG.md PACKAGE VERSION MAINTAINER   Debian changelog on stdout; fails
//                                                                   unless VERSION is the newest entry
//   changelog.mjs notes CHANGELOG.md VERSION                        that release as JSON on stdout:
//                                                                   {"version", "date", "notes": [...]}
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export function parseChangelog(text) {
  const releases = [];
  for (const [index, line] of text.split(/\r?\n/).entries()) {
    const heading = /^##\s+v?(\S+)\s+\((\d{4}-\d{2}-\d{2})\)\s*$/.exec(line);
    if (heading) {
      releases.push({ version: heading[1], date: heading[2], notes: [] });
    } else if (/^##\s/.test(line)) {
      throw new Error(`line ${index + 1}: a release heading reads "## VERSION (YYYY-MM-DD)"`);
    } else if (/^- /.test(line) && releases.length) {
      releases.at(-1).notes.push(line.slice(2).trim());
    } else if (/^\s+\S/.test(line) && releases.at(-1)?.notes.length) {
      // A wrapped change line continues the one above.
      const notes = releases.at(-1).notes;
      notes[notes.length - 1] += ` ${line.trim()}`;
    }
  }
  for (const release of releases) {
    if (!release.notes.length) throw new Error(`release ${release.version} lists no change`);
  }
  return releases;
}

// Wraps a change to 80 columns the way Debian changelogs indent: "  * " then four spaces. Chinese
// text has no spaces, so a line may also break between any two characters that are not ASCII.
function wrapChange(text, width = 80) {
  const lines = [];
  let rest = text;
  let prefix = '  * ';
  while ([...prefix, ...rest].length > width) {
    const chars = [...rest];
    const room = width - prefix.length;
    let cut = room;
    for (let i = room; i > 0; i--) {
      if (chars[i] === ' ') {
        cut = i;
        break;
      }
      if (chars[i - 1] > '\x7f' || chars[i] > '\x7f') {
        cut = i;
        break;
      }
    }
    lines.push(prefix + chars.slice(0, cut).join('').trimEnd());
    rest = chars.slice(cut).join('').trimStart();
    prefix = '    ';
  }
  lines.push(prefix + rest);
  return lines.join('\n');
}

function rfc2822(date) {
  const day = new Date(`${date}T00:00:00Z`);
  if (Number.isNaN(day.getTime())) throw new Error(`invalid date ${date}`);
  return day.toUTCString().replace('GMT', '+0000');
}

export function debianChangelog(releases, { packageName, version, maintainer }) {
  if (releases[0]?.version !== version) {
    throw new Error(
      `the newest entry of CHANGELOG.md is ${releases[0]?.version ?? 'missing'}, not ${version}`,
    );
  }
  return releases
    .map((release) =>
      [
        `${packageName} (${release.version}) unstable; urgency=medium`,
        '',
        ...release.notes.map((note) => wrapChange(note)),
        '',
        ` -- ${maintainer}  ${rfc2822(release.date)}`,
      ].join('\n'),
    )
    .join('\n\n')
    .concat('\n');
}

export function releaseNotes(releases, version) {
  const release = releases.find((r) => r.version === version.replace(/^v/, ''));
  if (!release) throw new Error(`CHANGELOG.md has no entry for ${version}`);
  return release;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [mode, file, ...rest] = process.argv.slice(2);
  try {
    const releases = parseChangelog(readFileSync(file, 'utf8'));
    if (mode === 'debian' && rest.length === 3) {
      const [packageName, version, maintainer] = rest;
      process.stdout.write(debianChangelog(releases, { packageName, version, maintainer }));
    } else if (mode === 'notes' && rest.length === 1) {
      process.stdout.write(JSON.stringify(releaseNotes(releases, rest[0])) + '\n');
    } else {
      console.error(
        'usage: changelog.mjs debian CHANGELOG.md PACKAGE VERSION MAINTAINER | notes CHANGELOG.md VERSION',
      );
      process.exit(2);
    }
  } catch (error) {
    console.error(`changelog.mjs: ${error.message}`);
    process.exit(1);
  }
}
