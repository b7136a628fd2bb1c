// The marks on the trends' time axis, made from the audit log's entries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  MARKS_PER_NODE,
  entryLines,
  entryTitle,
  markOf,
  markQueries,
  mergeMarks,
  newestIds,
} from '../../host/web/assets/trend-marks.js';

const write = (over = {}) => ({
  id: 7,
  time: 1000,
  site: 5000,
  node: 1,
  who: 'anna',
  op: 'write',
  nv: 35,
  length: 2,
  result: 0,
  ok: true,
  hex: '0708',
  before: '0898',
  change: 'Alarm setpoint, 22.0 °C (0898) → 18.0 °C (0708)',
  brief: 'Alarm setpoint 22.0 → 18.0 °C',
  ...over,
});

test('which entries are marks, and what their labels say', () => {
  const cases = [
    ['a write that changed a value', write(), 'write', 'Alarm setpoint 22.0 → 18.0 °C by anna'],
    [
      'a write the node refused',
      write({
        ok: false,
        result: 35,
        hex: '0708',
        before: '0708',
        brief: undefined,
        change: 'Alarm setpoint, 18.0 °C (0708)',
      }),
      'write',
      'Alarm setpoint, 18.0 °C (0708) by anna (failed: not written)',
    ],
    [
      'a write without its value before',
      write({ before: undefined, brief: undefined, change: 'Alarm setpoint, 18.0 °C (0708)', who: 'api' }),
      'write',
      'Alarm setpoint, 18.0 °C (0708) by api',
    ],
    [
      'an alarm going on',
      write({
        who: 'alarm',
        op: 'read',
        nv: 47,
        hex: 'C801',
        before: '0000',
        brief: 'High temperature alarm Off → On',
      }),
      'alarm',
      'High temperature alarm Off → On',
    ],
    ['a write that changed nothing', write({ hex: '0898' }), null],
    ['an entry of an earlier run, without a site time', write({ site: undefined }), null],
    ['a read', write({ op: 'read', who: 'api', before: undefined }), null],
  ];
  for (const [what, entry, kind, label] of cases) {
    const m = markOf(entry);
    if (kind === null) {
      assert.equal(m, null, what);
      continue;
    }
    assert.equal(m.kind, kind, what);
    assert.equal(m.label, label, what);
    assert.equal(m.time, entry.site, `${what}: at the site's time, not the PC's`);
    assert.equal(m.failed, !entry.ok, what);
  }
});

test('marks merge each entry once, in time order, keeping the newest within the bound', () => {
  let marks = mergeMarks([], [write({ id: 3, site: 300 }), write({ id: 1, site: 100 })]);
  marks = mergeMarks(marks, [
    write({ id: 3, site: 300 }),
    write({ id: 2, site: 200 }),
    write({ id: 4, site: undefined }),
  ]);
  assert.deepEqual(
    marks.map((m) => m.id),
    [1, 2, 3],
  );
  const same = mergeMarks(marks, [write({ id: 2, site: 200 })]);
  assert.equal(same, marks, 'nothing new: the same list');

  const many = Array.from({ length: MARKS_PER_NODE + 10 }, (_, i) => write({ id: i + 10, site: 1000 + i }));
  const bounded = mergeMarks(marks, many);
  assert.equal(bounded.length, MARKS_PER_NODE);
  assert.equal(bounded[0].id, 20, 'the oldest go');
  assert.equal(bounded.at(-1).id, MARKS_PER_NODE + 19);
});

test('the queries ask for the writes and the alarm changes of one node and range', () => {
  assert.deepEqual(markQueries(2, 1000.4, 2000.2), [
    '/api/log?node=2&op=write&siteFrom=1000&siteTo=2001&limit=500',
    '/api/log?node=2&who=alarm&siteFrom=1000&siteTo=2001&limit=500',
  ]);
  assert.deepEqual(markQueries(1, 5, null, [42, 0]), [
    '/api/log?node=1&op=write&siteFrom=5&after=42&limit=500',
    '/api/log?node=1&who=alarm&siteFrom=5&limit=500',
  ]);
  // Each query goes on from its own newest entry: an alarm logged after the writes were asked for has an
  // id below the newest write the next answer brings.
  assert.deepEqual(newestIds([[{ id: 101 }, { id: 99 }], []], [90, 100]), [101, 100]);
});

test('an entry is titled by what it was', () => {
  assert.equal(entryTitle(markOf(write())), 'Write to NV 35');
  assert.equal(entryTitle(markOf(write({ ok: false, result: 35 }))), 'Write to NV 35, failed');
  assert.equal(entryTitle(markOf(write({ who: 'alarm', op: 'read', nv: 47 }))), 'Alarm change, NV 47');
});

test("an entry's popup tells its times, who, the NV, its bytes before and after and the change in words", () => {
  const stamp = (ms) => `t${ms}`;
  assert.deepEqual(entryLines(write(), stamp, 'Room 1'), [
    ['Site time', 't5000'],
    ['Logged (PC time)', 't1000'],
    ['Node', 'Room 1'],
    ['Who', 'anna'],
    ['NV', '35'],
    ['Before', '0898'],
    ['Written', '0708'],
    ['Change', 'Alarm setpoint, 22.0 °C (0898) → 18.0 °C (0708)'],
  ]);
  const failed = entryLines(write({ ok: false, result: 35, before: undefined }), stamp, 'Room 1');
  assert.deepEqual(failed.slice(5), [
    ['Written', '0708'],
    ['Change', 'Alarm setpoint, 22.0 °C (0898) → 18.0 °C (0708)'],
    ['Result', 'failed (35)'],
  ]);
  const alarm = entryLines(write({ who: 'alarm', op: 'read', hex: 'C801', before: '0000' }), stamp, 'Room 1');
  assert.deepEqual(alarm.slice(5, 7), [
    ['Before', '0000'],
    ['Read', 'C801'],
  ]);
});
