#!/usr/bin/env node
// Draws Quorel's mark (a rounded square with a stylised "Q") and writes every image the build
// embeds: the page's favicon and brand logo, the bundle icons and the raw 32x32 window icon.
// Run from anywhere: `node scripts/make-icons.mjs`. Output is deterministic.
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
/** PNG of 8-bit RGB (channels 3) or RGBA (channels 4) pixels, filter 0 on every row. */
function encodePng(size, rgba, channels) {
  const raw = Buffer.alloc(size * (size * channels + 1));
  for (let y = 0; y < size; y++) {
    const row = y * (size * channels + 1);
    for (let x = 0; x < size; x++) {
      const src = (y * size + x) * 4;
      const dst = row + 1 + x * channels;
      for (let c = 0; c < channels; c++) raw[dst + c] = rgba[src + c];
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Coverage of the mark at a point, in a 1x1 unit square: 0 outside, 1 inside.
function roundedSquare(x, y, inset, radius) {
  const lo = inset + radius;
  const hi = 1 - inset - radius;
  const dx = Math.max(lo - x, 0, x - hi);
  const dy = Math.max(lo - y, 0, y - hi);
  return Math.hypot(dx, dy) <= radius;
}
function letterQ(x, y) {
  const cx = 0.5, cy = 0.47;
  const r = Math.hypot(x - cx, y - cy);
  const ring = r >= 0.19 && r <= 0.27;
  // The tail: a thick stroke leaving the ring towards the lower right.
  const tx = x - 0.6, ty = y - 0.6;
  const along = (tx + ty) / Math.SQRT2;
  const across = (tx - ty) / Math.SQRT2;
  const tail = along >= -0.03 && along <= 0.2 && Math.abs(across) <= 0.045;
  return ring || tail;
}

/** Renders the mark at `size` pixels with 4x4 supersampling; `opaque` fills the corners. */
function render(size, opaque) {
  const px = new Uint8Array(size * size * 4);
  const S = 4;
  const bgTop = [0x3b, 0x5b, 0xdb], bgBottom = [0x6d, 0x3b, 0xd8];
  const paper = [0xff, 0xff, 0xff];
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let tile = 0, glyph = 0;
      for (let sy = 0; sy < S; sy++) {
        for (let sx = 0; sx < S; sx++) {
          const u = (x + (sx + 0.5) / S) / size;
          const v = (y + (sy + 0.5) / S) / size;
          if (roundedSquare(u, v, 0.06, 0.2)) {
            tile++;
            if (letterQ(u, v)) glyph++;
          }
        }
      }
      const t = y / (size - 1);
      const bg = bgTop.map((c, i) => c + (bgBottom[i] - c) * t);
      const a = tile / (S * S), g = tile ? glyph / tile : 0;
      const color = bg.map((c, i) => c + (paper[i] - c) * g);
      const o = (y * size + x) * 4;
      if (opaque) {
        // Flattened on white, for the RGB favicon.
        for (let i = 0; i < 3; i++) px[o + i] = Math.round(255 + (color[i] - 255) * a);
        px[o + 3] = 255;
      } else {
        for (let i = 0; i < 3; i++) px[o + i] = Math.round(color[i]);
        px[o + 3] = Math.round(a * 255);
      }
    }
  }
  return px;
}

function ico(pngs) {
  const head = Buffer.alloc(6 + 16 * pngs.length);
  head.writeUInt16LE(0, 0);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(pngs.length, 4);
  let offset = head.length;
  pngs.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    head[e] = size >= 256 ? 0 : size;
    head[e + 1] = size >= 256 ? 0 : size;
    head.writeUInt16LE(1, e + 4);
    head.writeUInt16LE(32, e + 6);
    head.writeUInt32LE(data.length, e + 8);
    head.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([head, ...pngs.map((p) => p.data)]);
}

function icns(entries) {
  const parts = entries.map(({ type, data }) => {
    const h = Buffer.alloc(8);
    h.write(type, 0, 'ascii');
    h.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([h, data]);
  });
  const body = Buffer.concat(parts);
  const h = Buffer.alloc(8);
  h.write('icns', 0, 'ascii');
  h.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([h, body]);
}

const cache = new Map();
const rgbaAt = (size) => cache.get(size) ?? cache.set(size, render(size, false)).get(size);
const pngAt = (size) => encodePng(size, rgbaAt(size), 4);

function write(rel, data) {
  const path = join(root, rel);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
  console.log(`${rel} ${data.length} bytes`);
}

write('ui/public/logo.png', encodePng(1024, render(1024, true), 3));
write('ui/src/assets/logo.png', pngAt(1024));
write('config/icons/32x32.png', pngAt(32));
write('config/icons/128x128.png', pngAt(128));
write('config/icons/128x128@2x.png', pngAt(256));
write('config/icons/icon.ico', ico([16, 32, 48, 256].map((size) => ({ size, data: pngAt(size) }))));
write('config/icons/icon.icns', icns([
  { type: 'icp4', data: pngAt(16) },
  { type: 'icp5', data: pngAt(32) },
  { type: 'ic07', data: pngAt(128) },
  { type: 'ic08', data: pngAt(256) },
  { type: 'ic09', data: pngAt(512) },
  { type: 'ic10', data: pngAt(1024) },
]));
write('config/icons/32x32.rgba', Buffer.from(rgbaAt(32)));
