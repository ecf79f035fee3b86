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
function treeText(node) {
  if (node.type === 'text') return node.value;
  return (node.children ?? []).map(treeText).join('');
}

// This parser reads a hexadecimal character reference only with a small x
// and the digits 0 to 9: one like "&#xE9;" it calls an incorrect escape and
// leaves as it stands, where WebVTT (and a browser) reads the character.
// Hexadecimal references are handed to it in their decimal form, which
// WebVTT reads alike.
function withDecimalReferences(text) {
  return text.replace(/&#[xX]([0-9a-fA-F]+);/g, (ref, hex) => `&#${BigInt(`0x${hex}`)};`);
}

// The validator's verdict on a WebVTT text: its errors (message and line)
// and its cues with id, start and end in ms and their text.
export function validateVtt(text) {
  const parser = new WebVTTParser(entities);
  // As subtitles: the mode in which the parser checks the cue text too.
  const { cues, errors } = parser.parse(withDecimalReferences(text));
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
