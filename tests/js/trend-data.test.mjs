// The trends' data as the charts draw it, found by the column names the host's answer gives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DAY,
  KEEP,
  appendRows,
  chartData,
  chartLayouts,
  columnIndex,
  followBounds,
  stripRows,
} from '../../host/web/assets/trend-data.js';

const COLUMNS = [
  'time',
  'temperature',
  'humidity',
  'dewPoint',
  'lux3',
  'lux4',
  'luxSetpoint',
  'alarmSetpoint',
  'alarmDeadband',
  'highAlarm',
  'lowAlarm',
  'luxOutput',
];

// An answer's data from rows of { column: value }, in the order of columns.
const dataOf = (columns, rows) => columns.map((c) => rows.map((r) => r[c] ?? null));

const chart = (name, columns, rows) => {
  const col = columnIndex(columns);
  const layout = chartLayouts(col).find((l) => l.name === name);
  return { layout, data: chartData(layout, dataOf(columns, rows), col) };
};

test('the charts take their columns by the names the host gives, in any order', () => {
  const rows = [
    { time: 1000, temperature: 21.5, alarmSetpoint: 22, alarmDeadband: 1, humidity: 40, lux3: 300 },
    { time: 2000, temperature: 21.7, alarmSetpoint: 22, alarmDeadband: null, humidity: 41, lux3: 310 },
  ];
  for (const columns of [COLUMNS, [...COLUMNS].reverse()]) {
    const t = chart('temperature', columns, rows);
    assert.deepEqual(
      t.layout.series.map((s) => s.label),
      ['Temperature', 'Alarm setpoint', 'Setpoint + deadband', 'Setpoint − deadband'],
    );
    // The deadband's band has a gap where the deadband was not read.
    assert.deepEqual(t.data, [
      [1000, 2000],
      [21.5, 21.7],
      [22, 22],
      [23, null],
      [21, null],
    ]);
    assert.deepEqual(chart('humidity', columns, rows).data, [
      [1000, 2000],
      [40, 41],
      [null, null],
    ]);
    assert.deepEqual(chart('lux', columns, rows).data[1], [300, 310]);
  }
});

test('the switches are drawn from the rows that bound their runs, and read back as on and off', () => {
  const on = [0, 0, 0, 1, 1, 1, null, null, 0, 0];
  const rows = on.map((v, i) => ({ time: i * 1000, highAlarm: v, lowAlarm: 0, luxOutput: i === 9 ? 1 : 0 }));
  const col = columnIndex(COLUMNS);
  const d = dataOf(COLUMNS, rows);
  // First and last, and either side of each change (a gap is one).
  assert.deepEqual(stripRows(d, col), [0, 2, 3, 5, 6, 7, 8, 9]);
  const { layout, data } = chart('switches', COLUMNS, rows);
  assert.deepEqual(data[0], [0, 2000, 3000, 5000, 6000, 7000, 8000, 9000]);
  const [high, low, lux] = layout.series;
  assert.deepEqual(
    layout.series.map((s) => s.label),
    ['High alarm', 'Low alarm', 'Lux output'],
  );
  assert.deepEqual(
    data[1].map((v) => high.value(null, v)),
    ['off', 'off', 'on', 'on', '–', '–', 'off', 'off'],
  );
  assert.deepEqual(
    data[2].map((v) => low.value(null, v)),
    Array(8).fill('off'),
  );
  assert.deepEqual(
    data[3].map((v) => lux.value(null, v)),
    [...Array(7).fill('off'), 'on'],
  );
});

test('new samples are appended after the newest held, and those past keeping dropped', () => {
  const t = {
    data: [
      [1000, 2000],
      [20, 21],
    ],
    interval: 1000,
    now: 2000,
  };
  appendRows(t, {
    now: 4000,
    interval: 500,
    data: [
      [2000, 3000, 4000],
      [99, 22, 23],
    ],
  });
  assert.deepEqual(t, {
    data: [
      [1000, 2000, 3000, 4000],
      [20, 21, 22, 23],
    ],
    interval: 500,
    now: 4000,
  });
  appendRows(t, { now: 2000 + KEEP, interval: 500, data: [[2000 + KEEP], [24]] });
  assert.deepEqual(t.data, [
    [2000, 3000, 4000, 2000 + KEEP],
    [21, 22, 23, 24],
  ]);
  appendRows(t, { now: 3000 + KEEP, interval: 500, data: [] });
  assert.deepEqual(t.data, [
    [3000, 4000, 2000 + KEEP],
    [22, 23, 24],
  ]);
  const empty = { data: [[], []] };
  appendRows(empty, { now: 5000, interval: 1000, data: [[5000], [25]] });
  assert.deepEqual(empty.data, [[5000], [25]]);
});

test('the followed range ends at the newest time and starts a span before, or at the first sample', () => {
  const now = 10 * DAY;
  assert.deepEqual(followBounds([now - 2 * DAY, now - 1000], now, DAY), [now - DAY, now]);
  assert.deepEqual(followBounds([now - 3600e3, now], now - 5000, DAY), [now - 3600e3, now], 'from the first');
  assert.deepEqual(followBounds([now - 1000], now, DAY), [now - 60e3, now], 'a minute at least');
  assert.deepEqual(followBounds([], now, DAY), [now - DAY, now]);
});
