// The texts the page shows for what the host sends.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// Time stamps are local time: set one with summer time so that a stamp in UTC would show.
process.env.TZ = 'Europe/Berlin';
const {
  fmtInterval,
  fmtNumber,
  fmtStamp,
  fmtTime,
  hexBytes,
  inputTime,
  hhmm,
  jobNodeState,
  jobNodeVerdict,
  jobSummary,
  lastWriteText,
  writeLine,
  samplingNote,
  timeAxisLabels,
  syncSummary,
  verdictOf,
} = await import('../../host/web/assets/format.js');

test('a time stamp is local time, padded', () => {
  assert.equal(fmtStamp(Date.UTC(2026, 11, 16, 2, 4, 5)), '2026-12-16 03:04:05');
  assert.equal(fmtStamp(Date.UTC(2026, 5, 30, 22, 0, 9)), '2026-07-01 00:00:09', 'summer time');
  assert.equal(fmtTime(Date.UTC(2026, 11, 16, 12, 4, 5)), '13:04:05', 'a day of 24 hours, not 1:04:05 PM');
});

test("the charts' time axis reads as the rest of the page, the date where a day begins", () => {
  const at = (d, h, m, sec = 0) => new Date(2026, 11, d, h, m, sec).getTime();
  assert.deepEqual(timeAxisLabels([at(16, 22, 0), at(16, 23, 0), at(17, 0, 0), at(17, 1, 0)], 3600e3), [
    '22:00\n2026-12-16',
    '23:00',
    '00:00\n2026-12-17',
    '01:00',
  ]);
  assert.deepEqual(timeAxisLabels([at(16, 8, 0, 10), at(16, 8, 0, 20)], 10e3), [
    '08:00:10\n2026-12-16',
    '08:00:20',
  ]);
  assert.deepEqual(timeAxisLabels([at(16, 0, 0), at(17, 0, 0)], 86400e3), ['2026-12-16', '2026-12-17']);
});

test("a datetime-local input's value is the local time it names, or null", () => {
  assert.equal(inputTime('2026-12-16T03:04:05'), Date.UTC(2026, 11, 16, 2, 4, 5));
  assert.equal(inputTime('2026-07-01T00:00'), Date.UTC(2026, 5, 30, 22, 0, 0));
  for (const nothing of ['', undefined, 'tomorrow']) assert.equal(inputTime(nothing), null, String(nothing));
});

test('a sampling interval reads in minutes when it is whole minutes, else in seconds', () => {
  for (const [ms, text] of [
    [10000, '10 s'],
    [2500, '2.5 s'],
    [1234.5678, '1.235 s'],
    [90000, '90 s'],
    [60000, '1 min'],
    [300000, '5 min'],
  ]) {
    assert.equal(fmtInterval(ms), text, `${ms} ms`);
  }
});

test('sampling that falls behind its interval says by how much, and nothing while it keeps up', () => {
  const behind = { interval: 10000, rounds: 3, nodes: 51, took: 18204, span: 18204, behind: true };
  assert.equal(
    samplingNote(behind),
    'Sampling falls behind: a round of 51 nodes takes 18.2 s against an interval of 10 s',
  );
  assert.equal(
    samplingNote({ ...behind, nodes: 1, span: 61000, interval: 60000 }),
    'Sampling falls behind: a round of 1 node takes 61.0 s against an interval of 1 min',
  );
  for (const keeps of [{ ...behind, behind: false }, { interval: 0, rounds: 0, behind: false }, undefined])
    assert.equal(samplingNote(keeps), '');
});

test('values read in their units, and a gap as a dash', () => {
  assert.equal(fmtNumber(2, '°C')(null, 21.5), '21.50 °C');
  assert.equal(fmtNumber(0, 'lx')(null, 499.6), '500 lx');
  assert.equal(fmtNumber(1, '%')(null, -0.04), '-0.0 %');
  for (const gap of [null, undefined]) assert.equal(fmtNumber(2, '°C')(null, gap), '–');
  assert.deepEqual([0, 5, 485, 1439].map(hhmm), ['0:00', '0:05', '8:05', '23:59']);
});

test("a node's last write reads with what it changed or why it failed, its time and who", () => {
  const time = Date.UTC(2026, 11, 16, 2, 4, 5);
  const at = '2026-12-16 03:04:05';
  assert.equal(lastWriteText(undefined), '');
  const change = 'Alarm setpoint 22.0 → 23.0 °C';
  assert.equal(
    lastWriteText({ nv: 35, ok: true, time, who: 'anna via plug-in', change }),
    `${change}, ${at} (anna via plug-in)`,
  );
  assert.equal(
    lastWriteText({ nv: 15, ok: true, time, who: 'plug-in', change: '' }),
    `NV 15 written, no value changed, ${at} (plug-in)`,
  );
  assert.equal(
    lastWriteText({ nv: 52, ok: false, time, who: 'restore', why: 'the state file is gone' }),
    `NV 52 failed: the state file is gone, ${at} (restore)`,
  );
  assert.equal(
    lastWriteText({ nv: 35, ok: false, time, who: 'plug-in', change }),
    `not written: the node refused NV 35 (${change}), ${at} (plug-in)`,
  );
});

test('the strip beside the sheet names what a write changed, or why it was not written', () => {
  const time = Date.UTC(2026, 11, 16, 2, 4, 5);
  const at = '03:04:05';
  const change = 'Alarm setpoint 21.5 → 18.0 °C';
  assert.equal(writeLine({ nv: 35, ok: true, time, change }), `${at} ${change}`);
  assert.equal(
    writeLine({ nv: 35, ok: false, time, change }),
    `${at} not written: the node refused NV 35 (${change})`,
  );
  assert.equal(
    writeLine({ nv: 35, ok: false, time, change, why: 'the state file is gone' }),
    `${at} NV 35 failed: the state file is gone`,
  );
});

test("the site tools' results read as the host's verdicts", () => {
  assert.deepEqual(
    [{ success: true }, { cancelled: true }, {}, { reason: 'offline: no answer from the node' }].map(
      verdictOf,
    ),
    ['written and verified', 'cancelled', 'failed', 'offline: no answer from the node'],
  );
  const nvs = (...results) => results.map((result) => ({ result }));
  for (const [n, state, verdict] of [
    [{ state: 'writing' }, 'writing', 'not done'],
    [{ state: 'done', success: true }, 'verified', 'written and verified'],
    [{ state: 'done', success: false, nvs: nvs('written and verified', 'failed') }, 'failed', 'failed'],
    [{ state: 'done', success: false, nvs: nvs('not written') }, 'failed', 'not done'],
    [
      { state: 'done', success: false, result: 'skipped: its sheet was open' },
      'skipped: its sheet was open',
      'skipped: its sheet was open',
    ],
  ]) {
    assert.equal(jobNodeState(n), state, JSON.stringify(n));
    assert.equal(jobNodeVerdict(n), verdict, JSON.stringify(n));
  }
  const three = [{}, {}, {}];
  assert.equal(
    jobSummary({ success: true, verified: 3, nodes: three }),
    'Applied to 3 nodes: every NV written and verified.',
  );
  assert.equal(
    jobSummary({ success: false, cancelled: true, verified: 1, skipped: 1, nodes: three }),
    'The job did not succeed (cancelled): 1 verified, 1 not, 1 skipped: their sheets were open.',
  );
});

test("a sync of the chosen nodes' clocks says how many were set and names those that were not", () => {
  const node = (name, ok, result = 'set') => ({ name, ok, result });
  assert.equal(
    syncSummary({ set: 1, failed: 0, nodes: [node('Room 1', true)] }),
    'Set the clocks of 1 node to the PC clock.',
  );
  assert.equal(
    syncSummary({
      set: 2,
      failed: 1,
      nodes: [
        node('Room 1', true),
        node('Room 2', false, 'offline: no answer from the node'),
        node('Room 3', true),
      ],
    }),
    'Set the clocks of 2 nodes to the PC clock; 1 node not: "Room 2" (offline: no answer from the node).',
  );
});

test("a compared NV's bytes are hex pairs, the differing ones marked", () => {
  assert.deepEqual(hexBytes('0A0B0C', [1]), [
    { text: '0A', differs: false },
    { text: '0B', differs: true },
    { text: '0C', differs: false },
  ]);
  assert.deepEqual(hexBytes('', [0]), []);
});
