// The commissioning report's week hours, sections, history texts and sparklines, from a report shaped as
// the host sends it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fieldsBySection,
  historyText,
  hourCells,
  MATRICES,
  matrixOf,
  periodText,
  seriesSummary,
  sparkline,
  utc,
} from '../../host/web/assets/report-data.js';

const H = 60 * 60 * 1000;

test('an hour is shaded when a period runs all through it, half when it runs in part of it', () => {
  const day = {
    periods: [
      { period: 1, bars: [[480, 990]] }, // 8:00 to 16:30
      { period: 2, bars: [[1320, 1440]] }, // 22:00 to midnight
    ],
  };
  const cells = hourCells(day);
  assert.equal(cells.length, 24);
  assert.deepEqual(
    cells.map((c, h) => [h, c]).filter(([, c]) => c),
    [
      [8, 'on'],
      [9, 'on'],
      [10, 'on'],
      [11, 'on'],
      [12, 'on'],
      [13, 'on'],
      [14, 'on'],
      [15, 'on'],
      [16, 'part'],
      [22, 'on'],
      [23, 'on'],
    ],
  );
  assert.deepEqual(hourCells({ periods: [{ bars: [] }, { bars: [[0, 1]] }] })[0], 'part');
});

const node = {
  settings: [
    {
      nv: 15,
      fields: [
        { section: 'Calendar 1', name: 'Monday, Period 1 start', value: '8:00', hex: '20' },
        { section: 'Calendar 1', name: 'Monday, Period 1 stop', value: '16:00', hex: '40' },
        { section: 'Calendar 1', name: 'Monday, Period 2 start', value: '0:00', hex: '00' },
        { section: 'Calendar 1', name: 'Monday, Period 2 stop', value: '0:00', hex: '00' },
      ],
    },
    {
      nv: 10,
      fields: [
        { section: 'Output actions', name: 'Input 6, Enable value', value: '100.0 %', hex: 'C8' },
        { section: 'Lux', name: 'Lux setpoint', value: '500 lx', hex: '01F4' },
      ],
    },
    { nv: 48, fields: [{ section: 'Lux', name: 'Lux mode', value: 'Output …', hex: '01' }] },
  ],
};

test("a period is said with the host's decoded times, and the fields are drawn by section", () => {
  assert.equal(periodText(node, 15, 'Monday', 1, ''), '8:00–16:00');
  assert.equal(periodText(node, 15, 'Monday', 2, ''), 'not set');
  assert.equal(periodText(node, 15, 'Monday', 1, 'start is after stop'), '8:00–16:00 (start is after stop)');
  assert.equal(periodText(node, 17, 'Monday', 1, ''), '');
  assert.deepEqual(
    fieldsBySection(node).map(([section, fields]) => [section, fields.map((f) => `${f.nv} ${f.name}`)]),
    [
      ['Output actions', ['10 Input 6, Enable value']],
      ['Lux', ['10 Lux setpoint', '48 Lux mode']],
    ],
  );
});

test('a setting tells who wrote it, who read it back and whether the node holds it', () => {
  const t = Date.UTC(2027, 0, 4, 8, 0, 0);
  const cases = [
    [{ written: null, verified: null, holds: null }, ['no write in the audit log', '', '']],
    [
      {
        written: { time: t, who: 'restore', ok: true },
        verified: { time: t + 1000, who: 'restore' },
        holds: true,
      },
      ['2027-01-04 08:00:00 UTC by restore', '2027-01-04 08:00:01 UTC by restore', 'yes'],
    ],
    [
      { written: { time: t, who: 'plug-in', ok: true }, verified: null, holds: false },
      ['2027-01-04 08:00:00 UTC by plug-in', 'not read back since', 'no: the node holds another value'],
    ],
    [
      { written: { time: t, who: 'apply', ok: false }, verified: null, holds: null },
      ['2027-01-04 08:00:00 UTC by apply (failed)', '', ''],
    ],
  ];
  for (const [setting, want] of cases) {
    const h = historyText(setting);
    assert.deepEqual([h.written, h.verified, h.holds], want);
  }
  assert.equal(utc(t), '2027-01-04 08:00:00 UTC');
});

test('a sparkline spans the range, its means at the middle of their hours, inside its band', () => {
  const from = 0;
  const to = 24 * H;
  const hours = [
    { from: 0, min: 20, mean: 21, max: 22, samples: 6 },
    { from: 23 * H, min: 18, mean: 19, max: 20, samples: 2 },
  ];
  const s = sparkline(hours, from, to, 240, 42);
  assert.equal(s.line, 'M5.0,11.0L235.0,31.0');
  assert.equal(s.band, '5.0,1.0 235.0,21.0 235.0,41.0 5.0,21.0');
  assert.deepEqual([s.lo, s.hi], [18, 22]);
  // A flat series is drawn across the middle of the box, not divided by nothing.
  const flat = sparkline([{ from: 0, min: 5, mean: 5, max: 5, samples: 1 }], from, to, 240, 42);
  assert.equal(flat.line, 'M5.0,21.0');
  assert.deepEqual([flat.lo, flat.hi], [5, 5]);
  assert.equal(sparkline([], from, to, 240, 42), null);
  assert.equal(
    seriesSummary({ unit: '°C', hours }),
    'lowest 18 °C, mean 20.5 °C, highest 22 °C over 2 hours',
  );
  assert.equal(seriesSummary({ unit: 'lx', hours: [] }), 'no samples in the last day');
});

test("output actions are a matrix of sources by fields, alarm flags of flags by the input's states", () => {
  const actions = matrixOf(
    [
      { name: 'Input 6, Enable value', value: '100.0 %' },
      { name: 'Input 6, Enable state', value: 'ON' },
      { name: 'Calendar 1, Period 1, Enable value', value: '50.0 %' },
      { name: 'Calendar 1, Period 1, Enable state', value: 'Auto' },
    ],
    MATRICES['Output actions'].split,
  );
  assert.deepEqual(actions.rows, ['Input 6', 'Calendar 1, Period 1']);
  assert.deepEqual(actions.columns, ['Enable value', 'Enable state']);
  assert.equal(actions.cell('Calendar 1, Period 1', 'Enable state').value, 'Auto');
  const flags = matrixOf(
    [
      { name: 'Set (tilkoblet), Calender', value: 'Standby' },
      { name: 'Set (tilkoblet), PIR Hold time', value: '5s' },
      { name: 'UnSet (frakoblet), Calender', value: 'UnOccup' },
    ],
    MATRICES['Alarm flags'].split,
  );
  assert.deepEqual(flags.rows, ['Calender', 'PIR Hold time']);
  assert.deepEqual(flags.columns, ['Set (tilkoblet)', 'UnSet (frakoblet)']);
  assert.equal(flags.cell('Calender', 'UnSet (frakoblet)').value, 'UnOccup');
  assert.equal(flags.cell('PIR Hold time', 'UnSet (frakoblet)'), undefined);
});
