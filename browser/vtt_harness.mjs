// Loads WebVTT files into Chromium as the <track> of a <video> and reads back
// the cues its WebVTT parser made, and compares them with the cues a viewer
// should see. Shared by every browser test of WebVTT output: the files come
// from any directory, the expected cues from a JSON file:
//
//   { "files": [ { "vtt": "0001.vtt", "source": "...",
//                  "cues": [ { "id": "1", "start": 1000, "end": 4000,
//                              "text": "Hello" } ] } ] }
//
// start and end are milliseconds; text is what the viewer should read, with
// the markup taken out.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

// Flags for a browser on a machine without a network: no component updates,
// sync or other background connections, no GPU.
const CHROMIUM_FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The browser named by CHROMIUM, or the first chromium on PATH.
export function findChromium(env = process.env) {
  if (env.CHROMIUM) return env.CHROMIUM;
  for (const dir of (env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir || '.', name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH; set CHROMIUM to the browser to use');
}

const PAGE = '<!doctype html><meta charset="utf-8"><title>WebVTT cues</title><body></body>';

// Serves the page at / and the given files (name -> full path) at /vtt/NAME
// on 127.0.0.1; nothing else of the disk is reachable.
export async function startServer(files) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(PAGE);
      return;
    }
    const name = url.pathname.startsWith('/vtt/') ? decodeURIComponent(url.pathname.slice(5)) : null;
    const file = name !== null ? files.get(name) : undefined;
    if (file === undefined) {
      res.writeHead(404);
      res.end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(500);
        res.end();
        return;
      }
      res.writeHead(200, { 'content-type': 'text/vtt; charset=utf-8', 'cache-control': 'no-store' });
      res.end(data);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// A browser with a fresh profile; close() ends it and removes the profile.
export async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vtt-browser-'));
  const asRoot = process.getuid?.() === 0;
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(),
      headless: true,
      // Chromium's sandbox does not start as root; everyone else keeps it.
      chromiumSandbox: !asRoot,
      args: asRoot ? [...CHROMIUM_FLAGS, '--no-sandbox'] : CHROMIUM_FLAGS,
    });
  } catch (err) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw err;
  }
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    page,
    async close() {
      try {
        await context.close();
      } finally {
        fs.rmSync(profile, { recursive: true, force: true });
      }
    },
  };
}

// Runs in the page: the track element's own loader fetches and parses the
// file once the track is hidden (showing would also render it); the video
// needs no media for that.
async function readTrack(url) {
  const video = document.createElement('video');
  const track = document.createElement('track');
  track.kind = 'subtitles';
  track.src = url;
  video.appendChild(track);
  document.body.appendChild(video);
  try {
    const outcome = await new Promise((resolve) => {
      track.addEventListener('load', () => resolve('load'));
      track.addEventListener('error', () => resolve('error'));
      track.track.mode = 'hidden';
    });
    const cues = Array.from(track.track.cues ?? [], (cue) => ({
      id: cue.id,
      startTime: cue.startTime,
      endTime: cue.endTime,
      text: cue.getCueAsHTML().textContent,
    }));
    return { outcome, cues };
  } finally {
    video.remove();
  }
}

// The cues Chromium parsed from the file at url (relative to the page), in
// the order of the track's cue list, times in whole milliseconds.
export async function loadCues(page, url) {
  const { outcome, cues } = await page.evaluate(readTrack, url);
  if (outcome !== 'load') throw new Error(`the track did not load (${outcome})`);
  return cues.map((c) => ({
    id: c.id,
    start: Math.round(c.startTime * 1000),
    end: Math.round(c.endTime * 1000),
    text: c.text,
  }));
}

// A cue text as WebVTT keeps it: its decoder turns NUL into U+FFFD, its
// parser takes CR, LF and CR LF alike as line ends, and a cue's text cannot
// hold an empty line (one ends the cue). A line that holds only markup
// stays, and shows as an empty line, so empty lines are left out on both
// sides of the comparison: they carry no text. Spaces and tabs are kept as
// they are; only the rendering folds them, the parsed text keeps them.
export function webVttText(text) {
  return text
    .replace(/\0/g, '\uFFFD')
    .split(/\r\n|\r|\n/)
    .filter((line) => line !== '')
    .join('\n');
}

// The part of `expected` missing from `seen` and what stands there instead,
// around their common beginning and end.
function textChange(expected, seen) {
  let head = 0;
  while (head < expected.length && head < seen.length && expected[head] === seen[head]) ++head;
  let tail = 0;
  while (
    tail < expected.length - head &&
    tail < seen.length - head &&
    expected[expected.length - 1 - tail] === seen[seen.length - 1 - tail]
  )
    ++tail;
  return { lost: expected.slice(head, expected.length - tail), shown: seen.slice(head, seen.length - tail) };
}

// Every way the browser's cues differ from the expected ones: a cue it did
// not make, a cue with other times or text, a cue nobody expected.
export function compareCues(expected, seen) {
  const byId = new Map();
  for (const cue of seen) {
    if (!byId.has(cue.id)) byId.set(cue.id, []);
    byId.get(cue.id).push(cue);
  }
  const differences = [];
  for (const want of expected) {
    const found = byId.get(String(want.id));
    const cue = found?.shift();
    if (cue === undefined) {
      differences.push({ id: String(want.id), kind: 'missing', expected: want });
      continue;
    }
    for (const field of ['start', 'end']) {
      if (cue[field] !== want[field])
        differences.push({ id: cue.id, kind: field, expected: want[field], seen: cue[field] });
    }
    const wantText = webVttText(want.text);
    const seenText = webVttText(cue.text);
    if (seenText !== wantText)
      differences.push({ id: cue.id, kind: 'text', expected: wantText, seen: seenText, ...textChange(wantText, seenText) });
  }
  for (const rest of byId.values())
    for (const cue of rest) differences.push({ id: cue.id, kind: 'extra', seen: cue });
  return differences;
}

// One line per difference, for a person.
export function describe(d) {
  const q = (s) => JSON.stringify(s);
  switch (d.kind) {
    case 'missing':
      return `cue ${d.id}: not in the track (expected ${d.expected.start}-${d.expected.end} ms, text ${q(d.expected.text)})`;
    case 'extra':
      return `cue ${q(d.id)}: not expected (${d.seen.start}-${d.seen.end} ms, text ${q(d.seen.text)})`;
    case 'text':
      return `cue ${d.id}: text lost ${q(d.lost)}${d.shown ? `, shown instead ${q(d.shown)}` : ''} (expected ${q(d.expected)}, shown ${q(d.seen)})`;
    default:
      return `cue ${d.id}: ${d.kind} ${d.seen} ms, expected ${d.expected} ms`;
  }
}

// The expected cues of a directory: every .vtt file in it must be listed,
// and every listed file must be there.
export function readExpected(dir, expectedPath) {
  const expected = JSON.parse(fs.readFileSync(expectedPath, 'utf8'));
  const listed = new Map(expected.files.map((f) => [f.vtt, f]));
  const present = fs.readdirSync(dir).filter((n) => n.endsWith('.vtt'));
  const unlisted = present.filter((n) => !listed.has(n));
  const absent = [...listed.keys()].filter((n) => !present.includes(n));
  return { files: expected.files, unlisted, absent };
}
