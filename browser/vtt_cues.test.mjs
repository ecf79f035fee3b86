// The browser test of WebVTT output: Chromium loads every file of a
// directory and must show each expected cue, with its number as id, its
// start and end to the millisecond and all of its text; and the W3C
// validator's parser must find no error in the file and read the same cues.
//
// Usage: node vtt_cues.test.mjs DIR EXPECTED_JSON [DIFFERENCES_JSON]
//
// DIFFERENCES_JSON receives every difference found, per file, for a person
// to read (what was lost, what was shown instead).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { compareCues, describe, loadCues, readExpected, startBrowser, startServer } from './vtt_harness.mjs';
import { validateVtt } from './vtt_validator.mjs';

const [dir, expectedPath, differencesPath] = process.argv.slice(2);
if (!dir || !expectedPath) {
  console.error('Usage: node vtt_cues.test.mjs DIR EXPECTED_JSON [DIFFERENCES_JSON]');
  process.exit(2);
}

const { files, unlisted, absent } = readExpected(dir, expectedPath);
const served = new Map(files.map((f) => [f.vtt, path.join(dir, f.vtt)]));
const report = [];
let web;
let browser;

before(async () => {
  web = await startServer(served);
  browser = await startBrowser();
  await browser.page.goto(`${web.origin}/`);
});

after(async () => {
  try {
    if (browser) await browser.close();
  } finally {
    if (web) await new Promise((resolve) => web.server.close(resolve));
    if (differencesPath) fs.writeFileSync(differencesPath, JSON.stringify(report, null, 1) + '\n');
  }
});

test('every WebVTT file of the directory has its expected cues', () => {
  assert.ok(files.length > 0, `no files listed in ${expectedPath}`);
  assert.deepEqual(unlisted, [], 'files without expected cues');
  assert.deepEqual(absent, [], 'listed files that are not there');
});

// A WebVTT source keeps WebVTT's own markup as its author wrote it (voice,
// class, language and ruby tags), so the validator's complaints about the
// source itself carry over into what we write: only the errors beyond the
// source's own count, one for one by their message.
function beyondTheSource(errors, source) {
  if (!source || !source.toLowerCase().endsWith('.vtt')) return errors;
  const here = path.dirname(new URL(import.meta.url).pathname);
  const where = [path.resolve(source), path.resolve(here, '..', source)].find((p) => fs.existsSync(p));
  if (!where) return errors;
  const own = new Map();
  for (const e of validateVtt(fs.readFileSync(where, 'utf8')).errors) own.set(e.message, (own.get(e.message) || 0) + 1);
  return errors.filter((e) => {
    const left = own.get(e.message) || 0;
    if (left === 0) return true;
    own.set(e.message, left - 1);
    return false;
  });
}

// The differences as the message of a failed check.
function summary(differences, expected, seen) {
  const shown = differences.slice(0, 10).map(describe);
  if (differences.length > shown.length) shown.push(`... ${differences.length - shown.length} more`);
  return `${differences.length} differences in ${expected} expected and ${seen} read cues:\n  ${shown.join('\n  ')}`;
}

for (const file of files) {
  const name = file.source ? `${file.vtt} (${file.source})` : file.vtt;
  test(name, { timeout: 120_000 }, async () => {
    const seen = await loadCues(browser.page, `/vtt/${encodeURIComponent(file.vtt)}`);
    const differences = compareCues(file.cues, seen);
    if (differences.length > 0) report.push({ vtt: file.vtt, source: file.source, differences });
    assert.equal(differences.length, 0, summary(differences, file.cues.length, seen.length));
  });
  test(`${name}: the validator's parser`, () => {
    const { errors: found, cues } = validateVtt(fs.readFileSync(path.join(dir, file.vtt), 'utf8'));
    const errors = beyondTheSource(found, file.source);
    const differences = compareCues(file.cues, cues);
    if (errors.length > 0 || differences.length > 0)
      report.push({ vtt: file.vtt, source: file.source, validator: true, errors, differences });
    const listed = errors.slice(0, 10).map((e) => `line ${e.line}: ${e.message}`);
    if (errors.length > listed.length) listed.push(`... ${errors.length - listed.length} more`);
    assert.deepEqual(listed, [], `${errors.length} errors`);
    assert.equal(differences.length, 0, summary(differences, file.cues.length, cues.length));
  });
}
