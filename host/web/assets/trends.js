'use strict';
// The trends panel: a node's sampled values over time, drawn with uPlot (vendor/README.md), and its week
// (week.js). The panel stands beside the node list and the property sheet, so that a technician can write
// a setpoint on a tab and watch what the room does.
//
// Four charts share the time axis and the cursor: temperature with the alarm setpoint and its deadband as
// a band; humidity and dew point; both lux levels with the lux setpoint; the alarms and the lux output as
// on/off strips. The page asks the host for the samples of a range, then every sample interval for the
// samples after the newest it has. While the user has not zoomed or panned, the plot follows the newest
// samples; a zoom the user chose stays until a range button or a double click.
//
// Uses api(), el(), download() and status texts of app.js, which is loaded after this file; everything
// here runs on the user's clicks or the host's frames, so after both have loaded.

const RX4_PROGRAM_ID = '94 52 58 34 5F 32 63 2E';
const TREND_COLUMNS = ['time', 'temperature', 'humidity', 'dewPoint', 'lux3', 'lux4', 'luxSetpoint',
  'alarmSetpoint', 'alarmDeadband', 'highAlarm', 'lowAlarm', 'luxOutput'];
const COL = Object.fromEntries(TREND_COLUMNS.map((c, i) => [c, i]));
const HOUR = 3600e3, DAY = 24 * HOUR, WEEK = 7 * DAY;
const TREND_RANGES = [['Last hour', HOUR], ['Last day', DAY], ['Last week', WEEK]];
const KEEP = 8 * DAY;            // samples older than this (site time) are dropped as new ones come in
const AXIS_LEFT = 74, AXIS_RIGHT = 46;
const STRIPS = [['highAlarm', 'High alarm', '#c0392b'], ['lowAlarm', 'Low alarm', '#2471a3'], ['luxOutput', 'Lux output', '#b7950b']];

const panel = {
  node: null,           // the node id shown, or null when the panel is closed
  mode: 'trend',        // 'trend' or 'week'
  trend: null,          // { columns, data, interval, now } as the host gave them, rows appended since
  plots: [],            // the uPlot charts, top to bottom
  follow: true,         // the x range follows the newest samples
  span: DAY,            // the width of the followed range
  poll: null,
  fetching: false,
  generation: 0,        // bumped when the node or the range changes, so that late answers are dropped
  site: { now: null, real: 0, speed: 1 },   // the site's time at the last answer, and how fast it runs
};

// ---- formatting ------------------------------------------------------------------------------------------

const fmtNumber = (digits, unit) => (u, v) => (v == null ? '–' : `${v.toFixed(digits)} ${unit}`);
const pad2 = (n) => String(n).padStart(2, '0');

function fmtStamp(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

// A sampling interval (ms): "10 s", "2.5 s", "5 min".
function fmtInterval(ms) {
  return ms >= 60e3 && ms % 60e3 === 0 ? `${ms / 60e3} min` : `${+(ms / 1000).toFixed(3)} s`;
}

// ---- the site's clock ------------------------------------------------------------------------------------

// The host answers with the site's time, which runs `speed` times faster than real time under --speed.
function noteSiteNow(now, speed) {
  const s = panel.site;
  s.now = now;
  s.real = Date.now();
  if (speed >= 1) s.speed = speed;
}

function siteNow() {
  const s = panel.site;
  return s.now === null ? Date.now() : s.now + (Date.now() - s.real) * s.speed;
}

// ---- the charts ------------------------------------------------------------------------------------------

// Each chart: its height, its series (what column or derived array each draws) and its scales.
function chartLayouts() {
  const col = (name) => (d) => d[COL[name]];
  const band = (sign) => (d) => {
    const sp = d[COL.alarmSetpoint], db = d[COL.alarmDeadband];
    const out = new Array(sp.length);
    for (let i = 0; i < sp.length; i++) out[i] = sp[i] == null || db[i] == null ? null : sp[i] + sign * db[i];
    return out;
  };
  // A strip: off at the row's foot, on filled to three quarters of the row. It is drawn from the rows
  // where a switch changes only (see stripRows).
  const strip = (name, row) => (d, at) => {
    const v = d[COL[name]], base = row + 0.15;
    return at.map((i) => (v[i] == null ? null : base + (v[i] ? 0.7 : 0)));
  };
  const degrees = fmtNumber(2, '°C');
  return [
    { name: 'temperature', height: 170, scales: { y: {} }, axes: [['y', '°C']],
      series: [
        { label: 'Temperature', get: col('temperature'), stroke: '#c0392b', width: 1.5, value: degrees },
        { label: 'Alarm setpoint', get: col('alarmSetpoint'), stroke: '#7d3c98', dash: [6, 4], value: degrees },
        { label: 'Setpoint + deadband', get: band(1), stroke: 'rgba(125,60,152,.45)', value: degrees },
        { label: 'Setpoint − deadband', get: band(-1), stroke: 'rgba(125,60,152,.45)', value: degrees },
      ],
      bands: [{ series: [3, 4], fill: 'rgba(125,60,152,.12)' }] },
    { name: 'humidity', height: 130, scales: { '%': {}, dew: {} }, axes: [['%', '% RH'], ['dew', '°C']],
      series: [
        { label: 'Humidity', get: col('humidity'), stroke: '#1f77b4', width: 1.5, scale: '%', value: fmtNumber(1, '%') },
        { label: 'Dew point', get: col('dewPoint'), stroke: '#17a589', width: 1.5, scale: 'dew', value: degrees },
      ] },
    { name: 'lux', height: 130, scales: { lux: {} }, axes: [['lux', 'lx']],
      series: [
        { label: 'Lux, input 3', get: col('lux3'), stroke: '#d68910', width: 1.5, scale: 'lux', value: fmtNumber(0, 'lx') },
        { label: 'Lux, input 4', get: col('lux4'), stroke: '#6e2c00', width: 1.5, scale: 'lux', value: fmtNumber(0, 'lx') },
        { label: 'Lux setpoint', get: col('luxSetpoint'), stroke: '#7f8c8d', dash: [6, 4], scale: 'lux', value: fmtNumber(0, 'lx') },
      ] },
    { name: 'switches', height: 112, xAxis: true, scales: { sw: { auto: false, range: [0, 3] } }, strips: true,
      series: STRIPS.map(([name, label, color], i) => {
        const row = STRIPS.length - 1 - i;
        return { label, get: strip(name, row), stroke: color, fill: color + '99', scale: 'sw', row,
          value: (u, v) => (v == null ? '–' : v > row + 0.5 ? 'on' : 'off') };
      }) },
  ];
}

function chartData(layout, d) {
  if (!layout.strips) return [d[COL.time], ...layout.series.map((s) => s.get(d))];
  const at = stripRows(d);
  return [at.map((i) => d[COL.time][i]), ...layout.series.map((s) => s.get(d, at))];
}

// The rows that bound a run of unchanged switches: the first and last row, and the rows on either side of
// a change (a gap is a change). A step drawn through them is the step drawn through every row, from far
// fewer points; and the point nearest any time holds the switches' states at that time.
function stripRows(d) {
  const [a, b, c] = STRIPS.map(([name]) => d[COL[name]]);
  const n = d[COL.time].length;
  const differ = (i) => a[i] !== a[i - 1] || b[i] !== b[i - 1] || c[i] !== c[i - 1];
  const at = [];
  for (let i = 0; i < n; i++) if (i === 0 || i === n - 1 || differ(i) || (i + 1 < n && differ(i + 1))) at.push(i);
  return at;
}

function chartOptions(layout, width) {
  const series = [{ label: 'Time', value: (u, v) => (v == null ? '–' : fmtStamp(v)) }];
  for (const s of layout.series) {
    const o = { label: s.label, stroke: s.stroke, width: s.width ?? 1, scale: s.scale ?? 'y', value: s.value, spanGaps: false };
    if (s.dash) o.dash = s.dash;
    if (s.fill) {
      o.fill = s.fill;
      o.fillTo = () => s.row + 0.15;
      o.paths = uPlot.paths.stepped({ align: 1 });
      o.points = { show: false };
    }
    series.push(o);
  }
  // Every chart's value axes take the same room, so that their plots line up under each other.
  const hidden = { show: true, size: 0, values: () => [], ticks: { show: false } };
  const room = { labelSize: 14, labelGap: 0 };
  const axes = [Object.assign({ space: 90 }, layout.xAxis ? { size: 50 } : hidden)];
  if (layout.strips) {
    axes.push({ ...room, scale: 'sw', size: AXIS_LEFT, label: ' ', splits: () => STRIPS.map((_, i) => STRIPS.length - 1 - i + 0.5),
      values: () => STRIPS.map(([, label]) => label), ticks: { show: false }, grid: { show: false } });
  } else {
    const [[scale, unit]] = layout.axes;
    axes.push({ ...room, scale, size: AXIS_LEFT, label: unit });
  }
  const right = layout.axes?.[1];
  axes.push(right ? { ...room, scale: right[0], side: 1, size: AXIS_RIGHT, label: right[1], grid: { show: false } }
    : { ...room, scale: axes[1].scale, side: 1, size: AXIS_RIGHT, label: ' ', values: (u, splits) => splits.map(() => ''),
      ticks: { show: false }, grid: { show: false } });
  return {
    width, height: layout.height, ms: 1, series, axes, bands: layout.bands,
    scales: Object.assign({ x: { time: true } }, layout.scales),
    legend: { live: true },
    cursor: {
      sync: { key: 'rx4-trend', setSeries: false },
      drag: { x: true, y: false, setScale: true },
      // A double click goes back to following the chosen range.
      bind: { dblclick: () => () => { followRange(panel.span); return null; } },
    },
    hooks: {
      // A range dragged out is the user's zoom: it stays while new samples come.
      setSelect: [(u) => { if (u.select.width > 0) userZoomed(); }],
      setScale: [(u, key) => { if (key === 'x') shareX(u); }],
      ready: [(u) => panAndWheel(u)],
    },
  };
}

function userZoomed() {
  panel.follow = false;
  updateRangeButtons();
}

// One chart's x range is given to the others that differ (uPlot tells of a new range after the call that
// set it, so the charts are compared rather than the caller remembered).
function shareX(u) {
  const { min, max } = u.scales.x;
  for (const p of panel.plots) if (p !== u && (p.scales.x.min !== min || p.scales.x.max !== max)) p.setScale('x', { min, max });
}

function setX(min, max) {
  for (const p of panel.plots) p.setScale('x', { min, max });
}

// The wheel zooms around the pointer; a drag with Shift pans. A plain drag selects a range to zoom to
// (uPlot's own).
function panAndWheel(u) {
  const area = u.over;
  const userX = (min, max) => {
    userZoomed();
    setX(min, max);
  };
  area.addEventListener('wheel', (e) => {
    e.preventDefault();
    const { min, max } = u.scales.x;
    const at = u.posToVal(e.offsetX, 'x');
    const f = e.deltaY < 0 ? 0.8 : 1.25;
    userX(at - (at - min) * f, at + (max - at) * f);
  }, { passive: false });
  u.root.addEventListener('mousedown', (e) => {
    if (!e.shiftKey || e.button !== 0 || !area.contains(e.target)) return;
    e.stopPropagation();          // not a selection
    e.preventDefault();
    const start = e.clientX, { min, max } = u.scales.x;
    const perPx = (max - min) / area.clientWidth;
    const move = (m) => userX(min - (m.clientX - start) * perPx, max - (m.clientX - start) * perPx);
    const up = () => { document.removeEventListener('mousemove', move); document.removeEventListener('mouseup', up); };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
  }, true);
}

function plotWidth() {
  return Math.max(300, $('#trend-plots').clientWidth - 2);
}

function drawTrend() {
  const t = panel.trend;
  const box = $('#trend-plots');
  const layouts = chartLayouts();
  if (panel.plots.length === 0) {
    box.textContent = '';
    const width = plotWidth();
    for (const layout of layouts) {
      const holder = el('div', { className: 'trend-chart' });
      holder.dataset.chart = layout.name;
      box.append(holder);
      panel.plots.push(new uPlot(chartOptions(layout, width), chartData(layout, t.data), holder));
    }
  } else {
    panel.plots.forEach((p, i) => p.setData(chartData(layouts[i], t.data), false));
  }
  if (panel.follow) followRange(panel.span);
  else { const { min, max } = panel.plots[0].scales.x; setX(min, max); }
  const n = t.data[0].length;
  $('#trend-status').textContent = t.interval === 0 ? 'Sampling is off in this host (--sample-every 0).'
    : `${n} sample${n === 1 ? '' : 's'}, one every ${fmtInterval(t.interval)} of site time`
      + `${n ? ', the newest ' + fmtStamp(t.data[0][n - 1]) : ''}.`;
}

function destroyPlots() {
  for (const p of panel.plots) p.destroy();
  panel.plots = [];
}

// Shows the newest span of samples, from the first sample if they cover less.
function followRange(span) {
  panel.span = span;
  panel.follow = true;
  updateRangeButtons();
  if (!panel.trend || panel.plots.length === 0) return;
  const times = panel.trend.data[0];
  const max = Math.max(panel.trend.now ?? 0, times.length ? times[times.length - 1] : 0);
  let min = max - span;
  if (times.length && times[0] > min) min = Math.min(times[0], max - 60e3);
  setX(min, max);
}

function updateRangeButtons() {
  document.querySelectorAll('#trend-ranges button').forEach((b) => {
    b.setAttribute('aria-pressed', String(panel.follow && Number(b.dataset.span) === panel.span));
  });
}

// ---- fetching --------------------------------------------------------------------------------------------

async function loadRange(span) {
  const node = panel.node, gen = ++panel.generation;
  $('#trend-status').textContent = 'Loading…';
  try {
    // The site's time is the host's (--site-time, --speed), not this browser's: until the host has said
    // what it is, an empty range tells.
    if (panel.site.now === null) {
      const r = await api('GET', `/api/nodes/${node}/trend?from=0&to=0`);
      noteSiteNow(r.now, r.speed);
    }
    const from = Math.round(siteNow() - span);
    const t = await api('GET', `/api/nodes/${node}/trend?from=${from}`);
    if (gen !== panel.generation) return;
    showTrend(t, span);
  } catch (e) {
    if (gen === panel.generation) $('#trend-status').textContent = `The samples could not be read: ${e.message}`;
  }
}

function showTrend(t, span) {
  noteSiteNow(t.now, t.speed);
  panel.trend = { columns: t.columns, data: t.data, interval: t.interval, now: t.now };
  panel.span = span;
  panel.follow = true;
  drawTrend();
  schedulePoll();
}

// The samples after the newest one the page has, appended.
async function pollTrend() {
  panel.poll = null;
  const t = panel.trend;
  if (panel.node === null || !t || panel.fetching) return schedulePoll();
  const node = panel.node, gen = panel.generation;
  const times = t.data[0];
  // From the newest sample itself (appendRows skips it): a time after it may be after the site's now.
  const from = times.length ? times[times.length - 1] : Math.round(siteNow() - panel.span);
  panel.fetching = true;
  try {
    const r = await api('GET', `/api/nodes/${node}/trend?from=${from}`);
    if (gen === panel.generation && node === panel.node) {
      noteSiteNow(r.now, r.speed);
      appendRows(r);
      drawTrend();
    }
  } catch (e) {
    if (gen === panel.generation) $('#trend-status').textContent = `The newest samples could not be read: ${e.message}`;
  }
  panel.fetching = false;
  schedulePoll();
}

function appendRows(r) {
  const t = panel.trend;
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
  // Drop what is older than anything a range shows.
  let drop = 0;
  while (drop < t.data[0].length && t.data[0][drop] < r.now - KEEP) drop++;
  if (drop) for (const a of t.data) a.splice(0, drop);
}

function schedulePoll() {
  clearTimeout(panel.poll);
  panel.poll = null;
  if (panel.node === null || panel.mode !== 'trend' || !panel.trend || !panel.trend.interval) return;
  // The host samples every interval of site time: in real time, that divided by the site's speed.
  const every = Math.max(250, Math.min(10000, panel.trend.interval / panel.site.speed));
  panel.poll = setTimeout(pollTrend, every);
}

async function exportTrend() {
  const node = panel.node;
  if (node === null) return;
  const x = panel.plots.length ? panel.plots[0].scales.x : null;
  const q = new URLSearchParams({ format: 'csv' });
  if (x && x.min != null) { q.set('from', Math.floor(x.min)); q.set('to', Math.ceil(x.max)); }
  try {
    download(`node-${node}-trend.csv`, await api('GET', `/api/nodes/${node}/trend?${q}`), 'text/csv');
  } catch (e) { $('#trend-status').textContent = `Export failed: ${e.message}`; }
}

// ---- the panel -------------------------------------------------------------------------------------------

function openTrends(id, mode) {
  openPanel(id);
  showMode(mode);
}

function openPanel(id) {
  const n = nodes.find((x) => x.id === id);
  if (panel.node !== id) {
    closeTrends();
    panel.node = id;
    panel.site = { now: null, real: 0, speed: 1 };
  }
  $('#trends-title').textContent = n ? `${n.name}` : `Node ${id}`;
  $('#trends').hidden = false;
  $('#trends').dataset.node = id;
  document.body.classList.add('trends-open');
}

// load: whether the plot asks the host for its samples when it has none yet.
function showMode(mode, load = true) {
  panel.mode = mode;
  $('#trend-view').hidden = mode !== 'trend';
  $('#week-view').hidden = mode !== 'week';
  $('#trends-show-trend').setAttribute('aria-pressed', String(mode === 'trend'));
  $('#trends-show-week').setAttribute('aria-pressed', String(mode === 'week'));
  if (mode === 'trend') {
    stopWeek();
    if (!panel.trend) { if (load) loadRange(panel.span); }
    else { resizePlots(); pollTrend(); }
  } else {
    clearTimeout(panel.poll);
    panel.poll = null;
    startWeek(panel.node);
  }
}

function closeTrends() {
  panel.generation++;
  clearTimeout(panel.poll);
  panel.poll = null;
  stopWeek();
  destroyPlots();
  panel.node = null;
  panel.trend = null;
  panel.follow = true;
  panel.span = DAY;
  $('#trends').hidden = true;
  document.body.classList.remove('trends-open');
  $('#trend-plots').textContent = '';
}

function resizePlots() {
  if (!panel.plots.length) return;
  const width = plotWidth();
  for (const p of panel.plots) if (p.width !== width) p.setSize({ width, height: p.height });
}

// The node list's buttons for a node of the RX4_2c: its trends and its week.
function trendButtons(n) {
  if (n.programId !== RX4_PROGRAM_ID) return [];
  return [['trends', 'Trends', 'trend'], ['week', 'Week', 'week']].map(([cls, label, mode]) => {
    const b = el('button', { type: 'button', className: cls, textContent: label });
    b.dataset.node = n.id;
    b.addEventListener('click', () => openTrends(n.id, mode));
    return b;
  });
}

// Told of every change of the node list: a panel whose node is gone closes; a calendar written to the
// shown node redraws its week.
function trendsNodesChanged() {
  if (panel.node === null) return;
  const n = nodes.find((x) => x.id === panel.node);
  if (!n) return closeTrends();
  weekNodeChanged(n);
}

function setUpTrends() {
  const ranges = $('#trend-ranges');
  for (const [label, span] of TREND_RANGES) {
    const b = el('button', { type: 'button', textContent: label });
    b.dataset.span = span;
    b.addEventListener('click', () => {
      if (panel.trend && panel.trend.data[0].length && panel.trend.data[0][0] <= siteNow() - span) followRange(span);
      else loadRange(span);
    });
    ranges.append(b);
  }
  $('#trend-export').addEventListener('click', exportTrend);
  $('#trends-close').addEventListener('click', closeTrends);
  $('#trends-show-trend').addEventListener('click', () => showMode('trend'));
  $('#trends-show-week').addEventListener('click', () => showMode('week'));
  window.addEventListener('resize', resizePlots);
  updateRangeButtons();
}

// For tests and benchmarks: the samples the plot holds, a payload drawn as if the host had sent it, and
// the last week the host sent.
window.rx4Trends = {
  data: (id) => (panel.node === id && panel.trend ? {
    columns: panel.trend.columns, data: panel.trend.data, interval: panel.trend.interval, now: panel.trend.now,
    follow: panel.follow, range: panel.plots.length ? [panel.plots[0].scales.x.min, panel.plots[0].scales.x.max] : null,
    // Each chart's name and the ranges of its value scales, for finding where something is drawn.
    charts: panel.plots.map((p) => ({ name: p.root.parentElement.dataset.chart,
      scales: Object.fromEntries(Object.entries(p.scales).filter(([k]) => k !== 'x').map(([k, sc]) => [k, [sc.min, sc.max]])) })),
  } : null),
  render: (id, payload) => {
    openPanel(id);
    panel.generation++;
    showMode('trend', false);
    showTrend(payload, payload.to - payload.from);
  },
  week: (id) => weekOf(id),
};
