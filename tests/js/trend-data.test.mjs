// The trends' data as the charts draw it, found by the column names the host's answer gives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DAY,
  KEEP,
  appendRows,
  bucketWidth,
  chartStats,
  chartData,
  chartLayouts,
  columnIndex,
  comparedLayout,
  decimate,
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

test('decimation keeps each pixel column as its lowest and highest value, so that a peak in a dense series survives', () => {
  // A day at 10 s with one sample of a spike and one of a dip, drawn across 500 columns.
  const n = 8640,
    times = Array.from({ length: n }, (_, i) => i * 10e3),
    temp = times.map((_, i) => 21 + 0.1 * Math.sin(i / 500)),
    hum = times.map(() => 40);
  temp[4321] = 35;
  temp[6000] = 5;
  hum.fill(null, 1000, 1400); // the node did not answer
  const bucket = bucketWidth(times, times[0], times[n - 1], 500);
  assert.equal(bucket, times[n - 1] / 500);
  const [t, tv, hv] = decimate([times, temp, hum], bucket);
  assert.ok(t.length <= 2 * 501 && t.length < n / 8, `${t.length} points`);
  assert.equal(Math.max(...tv), 35);
  assert.equal(Math.min(...tv), 5);
  assert.ok(
    t.every((x, i) => i === 0 || x > t[i - 1]),
    'times rise',
  );
  // Every column: the first and last sample time in it, and the series' min and max there, in the order
  // they came.
  const columns = new Set(times.map((x) => Math.floor(x / bucket)));
  for (const c of columns) {
    const at = times.map((x, k) => k).filter((k) => Math.floor(times[k] / bucket) === c);
    const drawn = t.map((x, k) => k).filter((k) => Math.floor(t[k] / bucket) === c);
    const vals = at.map((k) => temp[k]);
    if (at.length <= 2) {
      assert.deepEqual(
        drawn.map((k) => tv[k]),
        vals,
      );
      continue;
    }
    assert.deepEqual(
      drawn.map((k) => t[k]),
      [times[at[0]], times[at.at(-1)]],
    );
    const lo = Math.min(...vals),
      hi = Math.max(...vals);
    const ordered = vals.indexOf(lo) <= vals.indexOf(hi) ? [lo, hi] : [hi, lo];
    assert.deepEqual(
      drawn.map((k) => tv[k]),
      ordered,
    );
  }
  // The gap stays a gap where a whole column had no value.
  const gapAt = t.findIndex((x) => x > 1050 * 10e3);
  assert.equal(hv[gapAt], null);
  assert.equal(hv.filter((v) => v !== null && v !== 40).length, 0);
});

test('decimation leaves sparse data alone', () => {
  const times = [0, 10e3, 20e3, 30e3],
    v = [1, null, 3, 4];
  assert.equal(bucketWidth(times, 0, 30e3, 2), 0, 'four samples fit in two columns');
  assert.equal(bucketWidth(times, 0, 30e3, 1), 30e3);
  assert.deepEqual(decimate([times, v], 0), [times, v]);
  // Columns of 15 s: at most two samples each, kept as they are.
  assert.deepEqual(decimate([times, v], 15e3), [times, v]);
  // Only the range drawn counts: the same samples outside [from, to] are not more than the columns.
  assert.equal(bucketWidth(times, 25e3, 30e3, 1), 0);
});

test('the statistics of a chart are over the range shown only', () => {
  const col = columnIndex(COLUMNS);
  const layout = chartLayouts(col).find((l) => l.name === 'temperature');
  const rows = [20, 22, 30, 24].map((temperature, i) => ({ time: i * 10e3, temperature }));
  const stats = chartStats(layout, dataOf(COLUMNS, rows), col, 0, 10e3);
  assert.equal(stats.samples, 2);
  assert.deepEqual([stats.series[0].min, stats.series[0].max, stats.series[0].mean], [20, 22, 21]);
  assert.equal(stats.series[1].n, 0, 'no alarm setpoint sampled');
});

test('a compared node adds its main series of each chart, in its colour and named, from its own columns', () => {
  const mine = columnIndex(COLUMNS);
  // The other node's answer names the same columns in another order.
  const theirs = columnIndex(['time', 'lux3', 'humidity', 'temperature']);
  const d = [
    [0, 10e3],
    [300, 310],
    [40, 41],
    [21.5, 21.6],
  ];
  const cases = [
    ['temperature', 'Room 2: Temperature', [21.5, 21.6], '21.50 °C'],
    ['humidity', 'Room 2: Humidity', [40, 41], '40.0 %'],
    ['lux', 'Room 2: Lux, input 3', [300, 310], '300 lx'],
  ];
  for (const [name, label, values, shown] of cases) {
    const layout = chartLayouts(mine).find((l) => l.name === name);
    const c = comparedLayout(layout, theirs, 'Room 2', '#123456');
    assert.equal(c.series.length, 1);
    const [s] = c.series;
    assert.deepEqual(
      [s.label, s.stroke, s.scale ?? 'y', s.get(d)],
      [label, '#123456', layout.series[0].scale ?? 'y', values],
    );
    assert.equal(s.value(null, values[0]), shown);
  }
  const switches = chartLayouts(mine).find((l) => l.name === 'switches');
  assert.equal(comparedLayout(switches, theirs, 'Room 2', '#123456'), null);
  const humidity = chartLayouts(mine).find((l) => l.name === 'humidity');
  assert.equal(
    comparedLayout(humidity, columnIndex(['time', 'temperature']), 'Room 2', '#1'),
    null,
    'no such column',
  );
});
