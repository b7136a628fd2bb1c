// The comparison of the differential harness, without Wine or a browser: what it lets pass (live values,
// the timers' reads, a caption's mnemonic, the known differences) and what it reports first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  containerLines,
  differences,
  emptyState,
  explained,
  keysOf,
  parseSession,
  partsOf,
  readDumpLine,
} from './compare.mjs';

// A state from lines of the container's dump.
const dumped = (...lines) => {
  const s = emptyState();
  for (const line of lines) readDumpLine(s, line);
  return s;
};
const edit = (key, text) => ({ kind: 'edit', enabled: true, check: 0, sel: -1, text, key });
const viewed = (focus, controls, calls = [], boxes = []) => ({
  focus,
  controls: Object.fromEntries(controls.map(({ key, ...c }) => [key, c])),
  boxes,
  calls,
});
const call = (op, index, hex, len = op === 'write' ? hex.length / 2 : 32) => ({
  op,
  index,
  len,
  result: 0,
  hex,
});

test('what is the same on both sides, and the first thing that is not', () => {
  const cases = [
    {
      what: 'a live value read a moment later, and a timer read of it',
      win32: ['focus 204:203', 'ctl 204:201 edit enabled check 0 sel -1 "21.6"', 'call read 52 32 0 0870'],
      view: viewed(
        '204:203',
        [edit('204:201', '22.0')],
        [call('read', 52, '0898'), call('read', 52, '0898')],
      ),
      want: [],
    },
    {
      what: 'a stored value typed differently',
      win32: ['focus 204:203', 'ctl 204:203 edit enabled check 0 sel -1 "25.0"'],
      view: viewed('204:203', [edit('204:203', '25')]),
      want: ['control 204:203 text'],
    },
    {
      what: "a caption's mnemonic, and the seconds of the clock that Sync sends",
      win32: [
        'focus tab',
        'ctl 203:335 button enabled check 0 sel -1 "&Sync"',
        'call write 4 7 0 07EB03010A0007',
      ],
      view: viewed(
        'tab',
        [{ key: '203:335', kind: 'button', enabled: true, check: 0, sel: -1, text: 'Sync' }],
        [call('write', 4, '07EB03010A0009')],
      ),
      want: [],
    },
    {
      what: 'a write of other bytes, after a read of a stored NV that both made',
      win32: ['focus 204:207', 'call read 35 32 0 0898', 'call write 35 2 0 09C4'],
      view: viewed('204:207', [], [call('read', 35, '0898'), call('write', 35, '08CA')]),
      want: ['call 2'],
    },
    {
      what: 'the same focus reached with more Tabs on one side',
      win32: ['focus 209:204'],
      view: { ...viewed('209:204', []), pressed: 1 },
      pressed: 5,
      want: ['keys pressed'],
    },
    {
      what: 'the focus, a control only one side shows and a message box',
      win32: ['focus box:OK', 'box "Plugin" "Node not available!" OK'],
      view: viewed('200:343', [edit('200:343', '')]),
      want: ['focus', 'control 200:343', 'message box'],
    },
  ];
  for (const c of cases)
    assert.deepEqual(
      differences({ ...dumped(...c.win32), ...(c.pressed ? { pressed: c.pressed } : {}) }, c.view).map(
        (d) => d.what,
      ),
      c.want,
      c.what,
    );
});

test('a known difference explains only the session, steps and values it names', () => {
  const [properties, select] = parseSession('properties\nselect 286 1\n').steps;
  const arrow = parseSession('key Right').steps[0];
  const list = [
    {
      why: 'a focus that Win32 gives to a control without an ID',
      session: 'keyboard',
      step: (step) => step.words[0] === 'key',
      what: /^focus$/,
      matches: (d) => /:65535$/.test(d.win32),
    },
  ];
  const focus = { what: 'focus', win32: '209:65535', view: '209:317' };
  assert.equal(explained('keyboard', arrow, focus, list), list[0]);
  assert.equal(explained('alarm', arrow, focus, list), undefined, 'another session');
  assert.equal(explained('keyboard', properties, focus, list), undefined, 'another step');
  assert.equal(explained('keyboard', arrow, { ...focus, what: 'control 209:317' }, list), undefined);
  assert.equal(
    explained('keyboard', arrow, { ...focus, win32: '209:318' }, list),
    undefined,
    'another value',
  );
  // The sheet behind a message box of its initialisation is no longer explained: it stands alone on
  // both sides. A combo box's edit field is compared as an edit box's: its caret differs as any other.
  const sheet = { what: 'control 200:343', win32: '(none)', view: '{"kind":"edit"}' };
  assert.equal(explained('node-information', properties, sheet), undefined);
  assert.equal(
    explained('actions', select, { what: 'control 205:286 caret', win32: '"0 3"', view: '(none)' }),
    undefined,
  );
});

test('a session reads its offer, its steps and their texts as written', () => {
  const s = parseSession('# a comment\noffer writer\n\nproperties\ntype 325 7:30 x\nkeys  6:15\r\n');
  assert.equal(s.offer, 'writer');
  assert.deepEqual(
    s.steps.map((x) => [x.line, x.words[0], x.rest]),
    [
      [4, 'properties', ''],
      [5, 'type', '7:30 x'],
      [6, 'keys', ''],
    ],
  );
  // What keys types is everything after "keys ", a space too.
  assert.equal(s.steps[2].typed, ' 6:15');
});

test('a session takes its latency, and a "once" step its parts, their keys counted', () => {
  const s = parseSession('latency 100\nproperties\nonce tab 4 | key Tab | keys 1.5 x\n');
  assert.equal(s.latency, 100);
  const once = s.steps[1];
  assert.deepEqual(containerLines(once), ['once tab 4 | key Tab | keys 1.5 x']);
  assert.deepEqual(
    partsOf(once).map((p) => [p.words[0], p.typed]),
    [
      ['tab', 'tab 4'],
      ['key', 'key Tab'],
      ['keys', '1.5 x'],
    ],
  );
  assert.equal(keysOf(once), 1 + 5);
  assert.equal(parseSession('properties\n').latency, 0);
});
