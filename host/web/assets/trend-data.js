// The trends' data as the charts draw it: which series each chart has, the arrays uPlot is given, the
// rows appended as new samples come and the range that follows the newest. Pure (uPlot itself is not
// needed here), tested without a browser.
//
// The host's answer names its columns ("columns": ["time", "temperature", ...]); the charts find theirs
// by those names.

import { fmtNumber } from './format.js';

export const HOUR = 3600e3,
  DAY = 24 * HOUR,
  WEEK = 7 * DAY;
export const KEEP = 8 * DAY; // samples older than this (site time) are dropped as new ones come in
export const STRIPS = [
  ['highAlarm', 'High alarm', '#c0392b'],
  ['lowAlarm', 'Low alarm', '#2471a3'],
  ['luxOutput', 'Lux output', '#b7950b'],
];

// The columns' places by name, from the host's list.
export function columnIndex(columns) {
  return Object.fromEntries(columns.map((c, i) => [c, i]));
}

// Each chart: its height, its series (what column or derived array each draws) and its scales. col gives
// the columns' places (columnIndex).
export function chartLayouts(col) {
  const column = (name) => (d) => d[col[name]];
  const band = (sign) => (d) => {
    const sp = d[col.alarmSetpoint],
      db = d[col.alarmDeadband];
    const out = new Array(sp.length);
    for (let i = 0; i < sp.length; i++) out[i] = sp[i] == null || db[i] == null ? null : sp[i] + sign * db[i];
    return out;
  };
  // A strip: off at the row's foot, on filled to three quarters of the row. It is drawn from the rows
  // where a switch changes only (see stripRows).
  const strip = (name, row) => (d, at) => {
    const v = d[col[name]],
      base = row + 0.15;
    return at.map((i) => (v[i] == null ? null : base + (v[i] ? 0.7 : 0)));
  };
  const degrees = fmtNumber(2, '°C');
  return [
    {
      name: 'temperature',
      height: 170,
      scales: { y: {} },
      axes: [['y', '°C']],
      series: [
        { label: 'Temperature', get: column('temperature'), stroke: '#c0392b', width: 1.5, value: degrees },
        {
          label: 'Alarm setpoint',
          get: column('alarmSetpoint'),
          stroke: '#7d3c98',
          dash: [6, 4],
          value: degrees,
        },
        { label: 'Setpoint + deadband', get: band(1), stroke: 'rgba(125,60,152,.45)', value: degrees },
        { label: 'Setpoint − deadband', get: band(-1), stroke: 'rgba(125,60,152,.45)', value: degrees },
      ],
      bands: [{ series: [3, 4], fill: 'rgba(125,60,152,.12)' }],
    },
    {
      name: 'humidity',
      height: 130,
      scales: { '%': {}, dew: {} },
      axes: [
        ['%', '% RH'],
        ['dew', '°C'],
      ],
      series: [
        {
          label: 'Humidity',
          get: column('humidity'),
          stroke: '#1f77b4',
          width: 1.5,
          scale: '%',
          value: fmtNumber(1, '%'),
        },
        {
          label: 'Dew point',
          get: column('dewPoint'),
          stroke: '#17a589',
          width: 1.5,
          scale: 'dew',
          value: degrees,
        },
      ],
    },
    {
      name: 'lux',
      height: 130,
      scales: { lux: {} },
      axes: [['lux', 'lx']],
      series: [
        {
          label: 'Lux, input 3',
          get: column('lux3'),
          stroke: '#d68910',
          width: 1.5,
          scale: 'lux',
          value: fmtNumber(0, 'lx'),
        },
        {
          label: 'Lux, input 4',
          get: column('lux4'),
          stroke: '#6e2c00',
          width: 1.5,
          scale: 'lux',
          value: fmtNumber(0, 'lx'),
        },
        {
          label: 'Lux setpoint',
          get: column('luxSetpoint'),
          stroke: '#7f8c8d',
          dash: [6, 4],
          scale: 'lux',
          value: fmtNumber(0, 'lx'),
        },
      ],
    },
    {
      name: 'switches',
      height: 112,
      xAxis: true,
      scales: { sw: { auto: false, range: [0, 3] } },
      strips: true,
      series: STRIPS.map(([name, label, color], i) => {
        const row = STRIPS.length - 1 - i;
        return {
          label,
          get: strip(name, row),
          stroke: color,
          fill: color + '99',
          scale: 'sw',
          row,
          value: (u, v) => (v == null ? '–' : v > row + 0.5 ? 'on' : 'off'),
        };
      }),
    },
  ];
}

// What uPlot is given for one chart: the times, then each series' values.
export function chartData(layout, d, col) {
  if (!layout.strips) return [d[col.time], ...layout.series.map((s) => s.get(d))];
  const at = stripRows(d, col);
  return [at.map((i) => d[col.time][i]), ...layout.series.map((s) => s.get(d, at))];
}

// The rows that bound a run of unchanged switches: the first and last row, and the rows on either side of
// a change (a gap is a change). A step drawn through them is the step drawn through every row, from far
// fewer points; and the point nearest any time holds the switches' states at that time.
export function stripRows(d, col) {
  const [a, b, c] = STRIPS.map(([name]) => d[col[name]]);
  const n = d[col.time].length;
  const differ = (i) => a[i] !== a[i - 1] || b[i] !== b[i - 1] || c[i] !== c[i - 1];
  const at = [];
  for (let i = 0; i < n; i++)
    if (i === 0 || i === n - 1 || differ(i) || (i + 1 < n && differ(i + 1))) at.push(i);
  return at;
}

// Appends to the trend t ({ data, interval, now }) the rows of the answer r that are newer than its
// newest, and drops what is older than anything a range shows.
export function appendRows(t, r) {
  t.now = r.now;
  t.interval = r.interval;
  const last = t.data[0].length ? t.data[0][t.data[0].length - 1] : -Infinity;
  const times = r.data[0] || [];
  let i = 0;
  while (i < times.length && times[i] <= last) i++;
  for (let c = 0; c < t.data.length; c++) {
    const add = r.data[c] || [];
    for (let k = i; k < add.length; k++) t.data[c].push(add[k]);
  }
  let drop = 0;
  while (drop < t.data[0].length && t.data[0][drop] < r.now - KEEP) drop++;
  if (drop) for (const a of t.data) a.splice(0, drop);
}

// The x range that follows the newest span of samples ([min, max]), from the first sample if they cover
// less (but at least a minute).
export function followBounds(times, now, span) {
  const max = Math.max(now ?? 0, times.length ? times[times.length - 1] : 0);
  let min = max - span;
  if (times.length && times[0] > min) min = Math.min(times[0], max - 60e3);
  return [min, max];
}

// The width in ms of a pixel column when more samples than twice the columns fall in the x range
// [from, to] drawn across px columns, or 0 when every sample can be drawn.
export function bucketWidth(times, from, to, px) {
  if (!(to > from) || !(px > 0)) return 0;
  let first = 0;
  while (first < times.length && times[first] < from) first++;
  let end = first;
  while (end < times.length && times[end] <= to && end - first <= 2 * px) end++;
  return end - first > 2 * px ? (to - from) / px : 0;
}

// A chart's arrays (times first, then each series, as chartData gives them) with the samples of each
// column of bucket ms (aligned to multiples of it, so that a pan or a new sample moves no column) down to
// two points: at the column's first and last sample times, each series' lowest and highest value there in
// the order they came, so that a peak is drawn however many samples share its pixel. A column where a
// series has no value keeps the gap; a column of one or two samples is kept as it is. Bucket 0 keeps all.
export function decimate(cols, bucket) {
  const [times, ...ys] = cols;
  const n = times.length;
  if (!(bucket > 0) || n <= 2) return cols;
  const outT = [],
    outY = ys.map(() => []);
  for (let i = 0; i < n;) {
    const b = Math.floor(times[i] / bucket);
    let j = i + 1;
    while (j < n && Math.floor(times[j] / bucket) === b) j++;
    if (j - i <= 2) {
      for (let k = i; k < j; k++) {
        outT.push(times[k]);
        ys.forEach((y, s) => outY[s].push(y[k]));
      }
    } else {
      outT.push(times[i], times[j - 1]);
      ys.forEach((y, s) => {
        let lo = -1,
          hi = -1;
        for (let k = i; k < j; k++) {
          const v = y[k];
          if (v == null) continue;
          if (lo < 0 || v < y[lo]) lo = k;
          if (hi < 0 || v > y[hi]) hi = k;
        }
        if (lo < 0) outY[s].push(null, null);
        else if (lo <= hi) outY[s].push(y[lo], y[hi]);
        else outY[s].push(y[hi], y[lo]);
      });
    }
    i = j;
  }
  return [outT, ...outY];
}

// One chart's series over the samples from from to to (ms): { samples, series: [{ label, min, max, mean }
// or, for a switch, { label, on, known }; n is 0 for a series with no value] }.
export function chartStats(layout, d, col, from, to) {
  const times = d[col.time];
  let first = 0;
  while (first < times.length && times[first] < from) first++;
  let end = first;
  while (end < times.length && times[end] <= to) end++;
  const series = [];
  if (layout.strips) {
    for (const [name, label] of STRIPS) {
      const v = d[col[name]];
      let on = 0,
        known = 0;
      for (let i = first; i < end; i++) {
        if (v[i] == null) continue;
        known++;
        if (v[i]) on++;
      }
      series.push({ label, on, known });
    }
  } else {
    for (const s of layout.series) {
      const v = s.get(d);
      let min = Infinity,
        max = -Infinity,
        sum = 0,
        n = 0;
      for (let i = first; i < end; i++) {
        if (v[i] == null) continue;
        min = Math.min(min, v[i]);
        max = Math.max(max, v[i]);
        sum += v[i];
        n++;
      }
      series.push({ label: s.label, n, min, max, mean: n ? sum / n : null, format: (x) => s.value(null, x) });
    }
  }
  return { samples: end - first, series };
}

// One series' statistics as text: "min 20.10 °C, max 23.40 °C, mean 21.70 °C", "on in 3 of 60 samples".
export function statText(s) {
  if (s.known !== undefined) return s.known ? `on in ${s.on} of ${s.known} samples` : 'not known';
  return s.n ? `min ${s.format(s.min)}, max ${s.format(s.max)}, mean ${s.format(s.mean)}` : 'not known';
}

// What one chart shows, as text for those who cannot see it: each series' lowest, highest and mean value
// over the samples from from to to (ms), or how many of them a switch was on. stamp formats a time.
export function chartSummary(layout, d, col, from, to, stamp) {
  const { samples, series } = chartStats(layout, d, col, from, to);
  const range = `from ${stamp(from)} to ${stamp(to)}`;
  if (!samples) return `${layout.name}: no samples ${range}.`;
  const parts = series.map((s) => `${s.label} ${statText(s)}`);
  return `${layout.name} ${range}, ${samples} samples: ${parts.join('; ')}.`;
}

// The colours of the nodes compared with the one shown, in the order they are added: none near a
// colour the charts' own series have.
export const COMPARE_COLOURS = ['#e6007e', '#222222', '#7cb342', '#00acc1', '#5c6bc0', '#f06292'];
// The column a compared node draws on each chart: its main series there (the switches have none).
const COMPARED_COLUMN = { temperature: 'temperature', humidity: 'humidity', lux: 'lux3' };

// The series a compared node adds to a chart, as a layout of that node's own data (its columns' places
// col): one line in the node's colour, labelled with its name; null for a chart without one.
export function comparedLayout(layout, col, name, colour) {
  const column = COMPARED_COLUMN[layout.name];
  if (!column || col[column] === undefined) return null;
  const like = layout.series[0]; // the chart's own series of that column
  return {
    name: `${name} ${layout.name}`,
    series: [
      {
        label: `${name}: ${like.label}`,
        get: (d) => d[col[column]],
        stroke: colour,
        width: 1.5,
        scale: like.scale,
        value: like.value,
      },
    ],
  };
}
