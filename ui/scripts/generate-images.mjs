// Draws the app's bitmap artwork (logo mark and two practice illustrations)
// and writes them as PNGs into public/assets/. The output is deterministic, so
// re-running it only changes the files when this script changes.
//
//   node scripts/generate-images.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const OUT_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'assets');

// ---------------------------------------------------------------- PNG writer

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Picks the filter with the smallest sum of absolute residuals per row (the
// usual PNG heuristic); smooth gradients compress far better that way.
function filterRows(rgba, width, height) {
  const stride = width * 4;
  const out = Buffer.alloc((stride + 1) * height);
  const candidate = Buffer.alloc(stride);
  const best = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    let bestScore = Infinity;
    let bestType = 0;
    for (let type = 0; type < 5; type++) {
      let score = 0;
      for (let i = 0; i < stride; i++) {
        const x = rgba[y * stride + i];
        const a = i >= 4 ? rgba[y * stride + i - 4] : 0;
        const b = y > 0 ? rgba[(y - 1) * stride + i] : 0;
        const c = i >= 4 && y > 0 ? rgba[(y - 1) * stride + i - 4] : 0;
        let v;
        if (type === 0) v = x;
        else if (type === 1) v = x - a;
        else if (type === 2) v = x - b;
        else if (type === 3) v = x - ((a + b) >> 1);
        else v = x - paeth(a, b, c);
        v &= 0xff;
        candidate[i] = v;
        score += v < 128 ? v : 256 - v;
      }
      if (score < bestScore) {
        bestScore = score;
        bestType = type;
        candidate.copy(best);
      }
    }
    out[y * (stride + 1)] = bestType;
    best.copy(out, y * (stride + 1) + 1);
  }
  return out;
}

function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(filterRows(rgba, width, height), { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ------------------------------------------------------------ drawing kit
// Colours are [r, g, b] in 0..255; the canvas holds straight (non-premultiplied)
// float RGBA and composites with "source over".

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const clamp01 = (v) => Math.min(1, Math.max(0, v));
const mix = (c1, c2, t) => c1.map((v, i) => v + (c2[i] - v) * t);
const smooth = (t) => t * t * (3 - 2 * t);

class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.px = new Float32Array(width * height * 4);
  }

  // paint(x, y) returns [colour, alpha] or null for each pixel centre.
  fill(paint) {
    const { width, height, px } = this;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const src = paint(x + 0.5, y + 0.5);
        if (!src) continue;
        const [color, alpha] = src;
        if (alpha <= 0) continue;
        const i = (y * width + x) * 4;
        const dstA = px[i + 3];
        const outA = alpha + dstA * (1 - alpha);
        for (let k = 0; k < 3; k++) {
          px[i + k] = (color[k] * alpha + px[i + k] * dstA * (1 - alpha)) / outA;
        }
        px[i + 3] = outA;
      }
    }
  }

  toPng() {
    const bytes = Buffer.alloc(this.px.length);
    for (let i = 0; i < this.px.length; i += 4) {
      const a = this.px[i + 3];
      // Fully transparent pixels get zero colour so they compress to nothing.
      if (a <= 0.002) continue;
      for (let k = 0; k < 3; k++) bytes[i + k] = Math.round(Math.min(255, this.px[i + k]));
      bytes[i + 3] = Math.round(a * 255);
    }
    return encodePng(this.width, this.height, bytes);
  }
}

// Signed distance to a rounded rectangle (negative inside).
function roundRectDistance(x, y, rect) {
  const { x0, y0, x1, y1, r } = rect;
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const qx = Math.abs(x - cx) - ((x1 - x0) / 2 - r);
  const qy = Math.abs(y - cy) - ((y1 - y0) / 2 - r);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - r;
}

// Signed distance to a capsule (thick line with round caps).
function capsuleDistance(x, y, ax, ay, bx, by, radius) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
  return Math.hypot(x - (ax + dx * t), y - (ay + dy * t)) - radius;
}

// One-pixel anti-aliased coverage from a signed distance.
const coverage = (d) => clamp01(0.5 - d);

function glow(x, y, cx, cy, radius) {
  const d = Math.hypot(x - cx, y - cy) / radius;
  return d >= 1 ? 0 : smooth(1 - d);
}

// ------------------------------------------------------------------ palette

const C = {
  text: hex('#17243b'),
  blue: hex('#2877db'),
  blueDark: hex('#1759ae'),
  cyan: hex('#25a9bf'),
  violet: hex('#6959c8'),
  mint: hex('#2d9e87'),
  page: hex('#f7fafc'),
  rail: hex('#edf3f7'),
  line: hex('#dce5ed'),
  white: [255, 255, 255],
};

// --------------------------------------------------------------- logo mark

function drawLogo() {
  const size = 256;
  const cv = new Canvas(size, size);
  const tile = { x0: 12, y0: 12, x1: 244, y1: 244, r: 58 };

  // Soft drop shadow under the tile.
  const shadow = { x0: 20, y0: 26, x1: 236, y1: 248, r: 58 };
  cv.fill((x, y) => {
    const d = roundRectDistance(x, y, shadow);
    return [C.blueDark, 0.22 * clamp01(1 - (d + 4) / 10)];
  });

  // Diagonal blue → cyan tile with a violet hint in the lower-left corner.
  cv.fill((x, y) => {
    const cov = coverage(roundRectDistance(x, y, tile));
    if (!cov) return null;
    const t = clamp01((x + y - 24) / 440);
    let color = mix(C.blue, C.cyan, smooth(t));
    color = mix(color, C.violet, 0.35 * glow(x, y, 30, 240, 170));
    return [color, cov];
  });

  // Glassy highlight across the upper part of the tile.
  cv.fill((x, y) => {
    const inTile = coverage(roundRectDistance(x, y, tile) + 3);
    const band =
      clamp01((150 - y) / 130) * clamp01(1 - Math.hypot((x - 100) / 190, (y - 20) / 120));
    return [C.white, 0.28 * inTile * band];
  });

  // The "V" mark: a short left stroke and a longer right wing, plus a dot.
  const strokes = [
    [78, 88, 122, 178],
    [122, 178, 178, 70],
  ];
  cv.fill((x, y) => {
    let d = Infinity;
    for (const [ax, ay, bx, by] of strokes)
      d = Math.min(d, capsuleDistance(x, y, ax, ay, bx, by, 17));
    d = Math.min(d, Math.hypot(x - 190, y - 170) - 13);
    const cov = coverage(d);
    if (!cov) return null;
    return [mix(C.white, [226, 244, 250], clamp01((y - 70) / 140)), cov];
  });

  return cv;
}

// ---------------------------------------------------------- illustrations

function drawGlass({ accentA, accentB, card }) {
  const width = 480;
  const height = 320;
  const cv = new Canvas(width, height);
  const frame = { x0: 0, y0: 0, x1: width, y1: height, r: 28 };

  // Background wash with two soft colour pools.
  cv.fill((x, y) => {
    const cov = coverage(roundRectDistance(x, y, frame));
    if (!cov) return null;
    let color = mix(C.page, C.rail, clamp01(y / height));
    color = mix(color, accentA, 0.55 * glow(x, y, 120, 250, 210));
    color = mix(color, accentB, 0.5 * glow(x, y, 390, 70, 200));
    return [color, cov];
  });

  // Frosted card: translucent white with a bright rim.
  const panel = { x0: 92, y0: 58, x1: 388, y1: 268, r: 26 };
  cv.fill((x, y) => {
    const d = roundRectDistance(x, y, { ...panel, y0: panel.y0 + 10, y1: panel.y1 + 10 });
    return [C.blueDark, 0.1 * clamp01(1 - (d + 6) / 22)];
  });
  cv.fill((x, y) => {
    const d = roundRectDistance(x, y, panel);
    const cov = coverage(d);
    if (!cov) return null;
    const sheen = 0.18 * clamp01(1 - (y - panel.y0) / 120);
    const rim = clamp01(1 - Math.abs(d + 1) / 1.5);
    return [C.white, Math.min(1, (0.55 + sheen) * cov + 0.35 * rim)];
  });

  card(cv, panel);
  return cv;
}

function bar(cv, x0, y, x1, thickness, color, alpha) {
  cv.fill((x, yy) => {
    const cov = coverage(capsuleDistance(x, yy, x0, y, x1, y, thickness / 2));
    return cov ? [color, alpha * cov] : null;
  });
}

function dot(cv, cx, cy, r, color, alpha) {
  cv.fill((x, y) => {
    const cov = coverage(Math.hypot(x - cx, y - cy) - r);
    return cov ? [color, alpha * cov] : null;
  });
}

function ring(cv, cx, cy, r, width, color, alpha) {
  cv.fill((x, y) => {
    const cov = coverage(Math.abs(Math.hypot(x - cx, y - cy) - r) - width / 2);
    return cov ? [color, alpha * cov] : null;
  });
}

// Exam sheet: a title line and three answer choices, the second one ticked.
function examCard(cv, p) {
  bar(cv, p.x0 + 34, p.y0 + 40, p.x0 + 190, 12, C.text, 0.78);
  bar(cv, p.x0 + 34, p.y0 + 66, p.x1 - 48, 8, C.text, 0.22);
  const rows = [112, 148, 184];
  rows.forEach((dy, i) => {
    const cy = p.y0 + dy;
    const chosen = i === 1;
    if (chosen) dot(cv, p.x0 + 46, cy, 11, C.blue, 0.95);
    else ring(cv, p.x0 + 46, cy, 10, 2.5, C.blue, 0.55);
    bar(
      cv,
      p.x0 + 72,
      cy,
      p.x1 - (chosen ? 70 : 100),
      9,
      chosen ? C.blueDark : C.text,
      chosen ? 0.6 : 0.25,
    );
  });
  // Check mark inside the chosen answer.
  const cy = p.y0 + rows[1];
  cv.fill((x, y) => {
    const d = Math.min(
      capsuleDistance(x, y, p.x0 + 40, cy, p.x0 + 45, cy + 5, 1.8),
      capsuleDistance(x, y, p.x0 + 45, cy + 5, p.x0 + 53, cy - 5, 1.8),
    );
    const cov = coverage(d);
    return cov ? [C.white, cov] : null;
  });
}

// Interview: a question bubble, an answer bubble and a small voice waveform.
function interviewCard(cv, p) {
  const bubble = (rect, color, alpha) =>
    cv.fill((x, y) => {
      const cov = coverage(roundRectDistance(x, y, rect));
      return cov ? [color, alpha * cov] : null;
    });
  bubble({ x0: p.x0 + 28, y0: p.y0 + 26, x1: p.x0 + 200, y1: p.y0 + 82, r: 18 }, C.violet, 0.16);
  bar(cv, p.x0 + 48, p.y0 + 46, p.x0 + 176, 9, C.violet, 0.7);
  bar(cv, p.x0 + 48, p.y0 + 64, p.x0 + 140, 9, C.violet, 0.4);

  bubble({ x0: p.x1 - 222, y0: p.y0 + 98, x1: p.x1 - 28, y1: p.y0 + 154, r: 18 }, C.mint, 0.18);
  bar(cv, p.x1 - 202, p.y0 + 118, p.x1 - 50, 9, C.mint, 0.75);
  bar(cv, p.x1 - 202, p.y0 + 136, p.x1 - 96, 9, C.mint, 0.45);

  const baseY = p.y0 + 184;
  const heights = [10, 22, 34, 18, 40, 26, 14, 30, 20, 12, 24, 8];
  heights.forEach((h, i) => {
    const x = p.x0 + 52 + i * 16;
    cv.fill((px, py) => {
      const cov = coverage(capsuleDistance(px, py, x, baseY - h / 2, x, baseY + h / 2, 3.5));
      return cov ? [mix(C.violet, C.mint, i / heights.length), 0.8 * cov] : null;
    });
  });
  dot(cv, p.x1 - 54, baseY, 18, C.mint, 0.9);
  cv.fill((x, y) => {
    const cov = coverage(capsuleDistance(x, y, p.x1 - 54, baseY - 7, p.x1 - 54, baseY + 2, 4));
    return cov ? [C.white, cov] : null;
  });
}

// ------------------------------------------------------------------- main

mkdirSync(OUT_DIR, { recursive: true });
const outputs = {
  'vireo-logo.png': drawLogo(),
  'exam-glass.png': drawGlass({ accentA: C.cyan, accentB: C.blue, card: examCard }),
  'interview-glass.png': drawGlass({ accentA: C.violet, accentB: C.mint, card: interviewCard }),
};
for (const [name, canvas] of Object.entries(outputs)) {
  const png = canvas.toPng();
  writeFileSync(join(OUT_DIR, name), png);
  console.log(`${name}: ${canvas.width}x${canvas.height}, ${(png.length / 1024).toFixed(1)} KB`);
}
