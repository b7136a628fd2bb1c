// The trends panel: a node's sampled values over time, drawn with uPlot (vendor/README.md), and its week
// (week.js). The panel stands beside the node list and the property sheet, so that a technician can write
// a setpoint on a tab and watch what the room does.
//
// Four charts share the time axis and the cursor: temperature with the alarm setpoint and its deadband as
// a band; humidity and dew point; both lux levels with the lux setpoint; the alarms and the lux output as
// on/off strips (trend-data.js). The page asks the host for the samples of a range, then every sample
// interval for the samples after the newest it has. While the user has not zoomed or panned, the plot
// follows the newest samples; a zoom the user chose stays until a range button or a double click.
//
// uPlot is the global its script (loaded before the page's modules) defines.

import { SiteClock } from './clock.js';
import { api } from './connection.js';
import { $, download, el } from './dom.js';
import { fmtInterval, fmtStamp } from './format.js';
import { nodeById } from './state.js';
import {
  DAY,
  HOUR,
  STRIPS,
  WEEK,
  appendRows,
  chartData,
  chartLayouts,
  chartSummary,
  columnIndex,
  followBounds,
} from './trend-data.js';
import { startWeek, stopWeek, weekNodeChanged, weekOf } from './week.js';

const TREND_RANGES = [
  ['Last hour', HOUR],
  ['Last day', DAY],
  ['Last week', WEEK],
];
const AXIS_LEFT = 74,
  AXIS_RIGHT = 46;

const panel = {
  node: null, // the node id shown, or null when the panel is closed
  mode: 'trend', // 'trend' or 'week'
  trend: null, // { columns, col, data, interval, now } as the host gave them, rows appended since
  plots: [], // the uPlot charts, top to bottom
  follow: true, // the x range follows the newest samples
  span: DAY, // the width of the followed range
  poll: null,
  fetching: false,
  generation: 0, // bumped when the node or the range changes, so that late answers are dropped
  site: new SiteClock(), // the site's time, as the host's answers tell it
};

// ---- the charts ------------------------------------------------------------------------------------------

function chartOptions(layout, width) {
  const series = [{ label: 'Time', value: (u, v) => (v == null ? '–' : fmtStamp(v)) }];
  for (const s of layout.series) {
    const o = {
      label: s.label,
      stroke: s.stroke,
      width: s.width ?? 1,
      scale: s.scale ?? 'y',
      value: s.value,
      spanGaps: false,
    };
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
    axes.push({
      ...room,
      scale: 'sw',
      size: AXIS_LEFT,
      label: ' ',
      splits: () => STRIPS.map((_, i) => STRIPS.length - 1 - i + 0.5),
      values: () => STRIPS.map(([, label]) => label),
      ticks: { show: false },
      grid: { show: false },
    });
  } else {
    const [[scale, unit]] = layout.axes;
    axes.push({ ...room, scale, size: AXIS_LEFT, label: unit });
  }
  const right = layout.axes?.[1];
  axes.push(
    right
      ? { ...room, scale: right[0], side: 1, size: AXIS_RIGHT, label: right[1], grid: { show: false } }
      : {
          ...room,
          scale: axes[1].scale,
          side: 1,
          size: AXIS_RIGHT,
          label: ' ',
          values: (u, splits) => splits.map(() => ''),
          ticks: { show: false },
          grid: { show: false },
        },
  );
  return {
    width,
    height: layout.height,
    ms: 1,
    series,
    axes,
    bands: layout.bands,
    scales: Object.assign({ x: { time: true } }, layout.scales),
    legend: { live: true },
    cursor: {
      sync: { key: 'rx4-trend', setSeries: false },
      drag: { x: true, y: false, setScale: true },
      // A double click goes back to following the chosen range.
      bind: {
        dblclick: () => () => {
          followRange(panel.span);
          return null;
        },
      },
    },
    hooks: {
      // A range dragged out is the user's zoom: it stays while new samples come.
      setSelect: [
        (u) => {
          if (u.select.width > 0) userZoomed();
        },
      ],
      setScale: [
        (u, key) => {
          if (key === 'x') {
            shareX(u);
            summariseSoon();
          }
        },
      ],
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
  for (const p of panel.plots)
    if (p !== u && (p.scales.x.min !== min || p.scales.x.max !== max)) p.setScale('x', { min, max });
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
  area.addEventListener(
    'wheel',
    (e) => {
      e.preventDefault();
      const { min, max } = u.scales.x;
      const at = u.posToVal(e.offsetX, 'x');
      const f = e.deltaY < 0 ? 0.8 : 1.25;
      userX(at - (at - min) * f, at + (max - at) * f);
    },
    { passive: false },
  );
  u.root.addEventListener(
    'mousedown',
    (e) => {
      if (!e.shiftKey || e.button !== 0 || !area.contains(e.target)) return;
      e.stopPropagation(); // not a selection
      e.preventDefault();
      const start = e.clientX,
        { min, max } = u.scales.x;
      const perPx = (max - min) / area.clientWidth;
      const move = (m) => userX(min - (m.clientX - start) * perPx, max - (m.clientX - start) * perPx);
      const up = () => {
        document.removeEventListener('mousemove', move);
        document.removeEventListener('mouseup', up);
      };
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    },
    true,
  );
}

function plotWidth() {
  return Math.max(300, $('#trend-plots').clientWidth - 2);
}

function drawTrend() {
  const t = panel.trend;
  const box = $('#trend-plots');
  const layouts = chartLayouts(t.col);
  if (panel.plots.length === 0) {
    box.textContent = '';
    const width = plotWidth();
    for (const layout of layouts) {
      const holder = el('div', { className: 'trend-chart' });
      holder.dataset.chart = layout.name;
      holder.append(el('p', { className: 'visually-hidden summary' }));
      box.append(holder);
      panel.plots.push(new uPlot(chartOptions(layout, width), chartData(layout, t.data, t.col), holder));
    }
  } else {
    panel.plots.forEach((p, i) => p.setData(chartData(layouts[i], t.data, t.col), false));
  }
  if (panel.follow) followRange(panel.span);
  else {
    const { min, max } = panel.plots[0].scales.x;
    setX(min, max);
  }
  summariseSoon();
  const n = t.data[0].length;
  $('#trend-status').textContent =
    t.interval === 0
      ? 'Sampling is off in this host (--sample-every 0).'
      : `${n} sample${n === 1 ? '' : 's'}, one every ${fmtInterval(t.interval)} of site time` +
        `${n ? ', the newest ' + fmtStamp(t.data[0][n - 1]) : ''}.` +
        (t.behind ? ' Sampling falls behind: its rounds take longer than that.' : '');
}

// Each chart's text alternative (its series, range and the lowest, highest and mean values shown), once
// per animation frame however often the range moves.
let summaryFrame = 0;
function summariseSoon() {
  if (summaryFrame) return;
  summaryFrame = requestAnimationFrame(() => {
    summaryFrame = 0;
    const t = panel.trend;
    if (!t || !panel.plots.length) return;
    const layouts = chartLayouts(t.col);
    panel.plots.forEach((p, i) => {
      const { min, max } = p.scales.x;
      if (min == null || max == null) return;
      const text = chartSummary(layouts[i], t.data, t.col, min, max, fmtStamp);
      const summary = p.root.parentElement.querySelector('.summary');
      if (summary.textContent !== text) summary.textContent = text;
    });
  });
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
  const [min, max] = followBounds(panel.trend.data[0], panel.trend.now, span);
  setX(min, max);
}

function updateRangeButtons() {
  document.querySelectorAll('#trend-ranges button').forEach((b) => {
    b.setAttribute('aria-pressed', String(panel.follow && Number(b.dataset.span) === panel.span));
  });
}

// ---- fetching --------------------------------------------------------------------------------------------

async function loadRange(span) {
  const node = panel.node,
    gen = ++panel.generation;
  $('#trend-status').textContent = 'Loading…';
  try {
    // The site's time is the host's (--site-time, --speed), not this browser's: until the host has said
    // what it is, an empty range tells.
    if (!panel.site.known) {
      const r = await api('GET', `/api/nodes/${node}/trend?from=0&to=0`);
      panel.site.note(r.now, r.speed);
    }
    const from = Math.round(panel.site.now() - span);
    const t = await api('GET', `/api/nodes/${node}/trend?from=${from}`);
    if (gen !== panel.generation) return;
    showTrend(t, span);
  } catch (e) {
    if (gen === panel.generation)
      $('#trend-status').textContent = `The samples could not be read: ${e.message}`;
  }
}

function showTrend(t, span) {
  panel.site.note(t.now, t.speed);
  panel.trend = {
    columns: t.columns,
    col: columnIndex(t.columns),
    data: t.data,
    interval: t.interval,
    behind: t.behind,
    now: t.now,
  };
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
  const node = panel.node,
    gen = panel.generation;
  const times = t.data[0];
  // From the newest sample itself (appendRows skips it): a time after it may be after the site's now.
  const from = times.length ? times[times.length - 1] : Math.round(panel.site.now() - panel.span);
  panel.fetching = true;
  try {
    const r = await api('GET', `/api/nodes/${node}/trend?from=${from}`);
    if (gen === panel.generation && node === panel.node) {
      panel.site.note(r.now, r.speed);
      appendRows(panel.trend, r);
      panel.trend.behind = r.behind;
      drawTrend();
    }
  } catch (e) {
    if (gen === panel.generation)
      $('#trend-status').textContent = `The newest samples could not be read: ${e.message}`;
  }
  panel.fetching = false;
  schedulePoll();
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
  if (x && x.min != null) {
    q.set('from', Math.floor(x.min));
    q.set('to', Math.ceil(x.max));
  }
  try {
    download(`node-${node}-trend.csv`, await api('GET', `/api/nodes/${node}/trend?${q}`), 'text/csv');
  } catch (e) {
    $('#trend-status').textContent = `Export failed: ${e.message}`;
  }
}

// ---- the panel -------------------------------------------------------------------------------------------

function openTrends(id, mode) {
  openPanel(id);
  showMode(mode);
}

function openPanel(id) {
  const n = nodeById(id);
  if (panel.node !== id) {
    closeTrends();
    panel.node = id;
    panel.site = new SiteClock();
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
    if (!panel.trend) {
      if (load) loadRange(panel.span);
    } else {
      resizePlots();
      pollTrend();
    }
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

// The node list's buttons for a node the host samples (an RX4_2c): its trends and its week.
export function trendButtons(n) {
  if (!n.trends) return [];
  return [
    ['trends', 'Trends', 'trend'],
    ['week', 'Week', 'week'],
  ].map(([cls, label, mode]) => {
    const b = el('button', { type: 'button', className: cls, textContent: label });
    b.dataset.node = n.id;
    b.addEventListener('click', () => openTrends(n.id, mode));
    return b;
  });
}

// Told of every change of the node list: a panel whose node is gone closes; a calendar written to the
// shown node redraws its week.
export function trendsNodesChanged() {
  if (panel.node === null) return;
  const n = nodeById(panel.node);
  if (!n) return closeTrends();
  weekNodeChanged(n);
}

export function setUpTrends() {
  const ranges = $('#trend-ranges');
  for (const [label, span] of TREND_RANGES) {
    const b = el('button', { type: 'button', textContent: label });
    b.dataset.span = span;
    b.addEventListener('click', () => {
      if (panel.trend && panel.trend.data[0].length && panel.trend.data[0][0] <= panel.site.now() - span)
        followRange(span);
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

// For tests and benchmarks (window.rx4Trends): the samples the plot holds, a payload drawn as if the host
// had sent it, and the last week the host sent.
export const trendHooks = {
  data: (id) =>
    panel.node === id && panel.trend
      ? {
          columns: panel.trend.columns,
          data: panel.trend.data,
          interval: panel.trend.interval,
          now: panel.trend.now,
          follow: panel.follow,
          range: panel.plots.length ? [panel.plots[0].scales.x.min, panel.plots[0].scales.x.max] : null,
          // Each chart's name and the ranges of its value scales, for finding where something is drawn.
          charts: panel.plots.map((p) => ({
            name: p.root.parentElement.dataset.chart,
            scales: Object.fromEntries(
              Object.entries(p.scales)
                .filter(([k]) => k !== 'x')
                .map(([k, sc]) => [k, [sc.min, sc.max]]),
            ),
          })),
        }
      : null,
  render: (id, payload) => {
    openPanel(id);
    panel.generation++;
    showMode('trend', false);
    showTrend(payload, payload.to - payload.from);
  },
  week: (id) => weekOf(id),
};
