// Reads WebVTT files with the parser of the W3C WebVTT validator
// (webvtt-parser), which reports every point where a file breaks the WebVTT
// rules, and gives its cues in the form the browser test compares.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { WebVTTParser } = require('webvtt-parser');
// Every character reference HTML defines, as a browser decodes them.
const entities = JSON.parse(fs.readFileSync(require.resolve('webvtt-parser/html-entities.json'), 'utf8'));

// The text a viewer reads in a parsed cue: its text nodes, markup taken out.
// This parser reads a hexadecimal reference only when its digits are 0 to 9
// and leaves one like "&#xE9;" as it stands, without an error; a browser
// reads it as its character, as WebVTT prescribes, and so does this.
function treeText(node) {
  if (node.type === 'text')
    return node.value.replace(/&#[xX]([0-9a-fA-F]+);/g, (ref, hex) => {
      const code = parseInt(hex, 16);
      return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : '\uFFFD';
    });
  return (node.children ?? []).map(treeText).join('');
}

// The validator's verdict on a WebVTT text: its errors (message and line)
// and its cues with id, start and end in ms and their text.
export function validateVtt(text) {
  const parser = new WebVTTParser(entities);
  const { cues, errors } = parser.parse(text, 'metadata');
  return {
    errors: errors.map((e) => ({ message: e.message, line: e.line })),
    cues: cues.map((c) => ({
      id: c.id,
      start: Math.round(c.startTime * 1000),
      end: Math.round(c.endTime * 1000),
      text: treeText(c.tree),
    })),
  };
}
