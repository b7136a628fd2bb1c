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
// On every chart's time axis stand marks of the writes to the node and its alarms going on or off, from the
// audit log (trend-marks.js); clicking one, or Enter on it, shows its entry beside the charts.
//
// uPlot is the global its script (loaded before the page's modules) defines.

import { SiteClock } from './clock.js';
import { api } from './connection.js';
import { $, download, el } from './dom.js';
import { fmtInterval, fmtStamp, timeAxisLabels } from './format.js';
import { nodeById, site } from './state.js';
import {
  COMPARE_COLOURS,
  DAY,
  HOUR,
  STRIPS,
  WEEK,
  appendRows,
  bucketWidth,
  chartData,
  chartLayouts,
  chartStats,
  chartSummary,
  columnIndex,
  comparedLayout,
  decimate,
  followBounds,
  statText,
} from './trend-data.js';
import { entryLines, entryTitle, markQueries, mergeMarks, newestIds } from './trend-marks.js';
import { startWeek, stopWeek, weekNodeChanged, weekOf } from './week.js';

const TREND_RANGES = [
  ['Last hour', HOUR],
  ['Last day', DAY],
  ['Last week', WEEK],
];
const AXIS_LEFT = 74,
  AXIS_RIGHT = 46;
const MARK_HALF_WIDTH = 7; // px: a mark's triangle either side of its time (app.css)

const panel = {
  node: null, // the node id shown, or null when the panel is closed
  mode: 'trend', // 'trend' or 'week'
  trend: null, // { columns, col, data, interval, now } as the host gave them, rows appended since
  plots: [], // the uPlot charts, top to bottom
  follow: true, // the x range follows the newest samples
  span: DAY, // the width of the followed range
  absolute: null, // [from, to] (ms) of a range chosen by date and time, which is not followed nor polled
  chosen: null, // that range, until drawn
  bucket: 0, // the width (ms) of the pixel columns the line charts are decimated to, 0 for every sample
  full: false, // the panel fills the window
  restore: null, // what the page's address asked to show, until the node list has that node
  editingRange: false, // the user types in the from/to boxes, which the range shown leaves alone until then
  others: [], // the nodes compared with it: { id, name, colour, trend } (trend as panel.trend, or null)
  pickerNodes: null, // the node list the "compare with" picker was filled from
  poll: null,
  fetching: false,
  generation: 0, // bumped when the node or the range changes, so that late answers are dropped
  site: new SiteClock(), // the site's time, as the host's answers tell it
  marks: new Map(), // node id → its marks (trend-marks.js), oldest first
  marksSeen: new Map(), // node id → the newest audit entry ids the host answered for its marks' queries
  entry: null, // the mark whose entry is shown: { id }
};

// ---- the charts ------------------------------------------------------------------------------------------

function chartOptions(layout, width) {
  const series = [{ label: 'Time', value: (u, v) => (v == null ? '–' : fmtStamp(v)) }];
  for (const s of [...layout.series, ...layout.compared.map((c) => c.layout.series[0])]) {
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
  const xAxis = { size: 50, values: (u, splits, axis, space, incr) => timeAxisLabels(splits, incr) };
  const axes = [Object.assign({ space: 90 }, layout.xAxis ? xAxis : hidden)];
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
          chooseSpan(panel.span);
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
      ready: [
        (u) => {
          panAndWheel(u);
          clickPaintedMarks(u);
        },
      ],
      draw: [
        (u) => {
          placeMarks(u);
          paintMarks(u);
        },
      ],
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

// The pixel columns across a chart's plot area.
function plotColumns() {
  return Math.max(1, plotWidth() - AXIS_LEFT - AXIS_RIGHT);
}

// What uPlot is given for a chart: its series, the line charts decimated to panel.bucket (the switches'
// strips are drawn from their changes only).
function plotData(layout) {
  const t = panel.trend;
  const d = chartData(layout, t.data, t.col);
  if (layout.strips) return d;
  const own = decimate(d, panel.bucket);
  if (!layout.compared.length) return own;
  // The compared nodes' samples come at times of their own: joined on time, where a series has no
  // sample at another's time is skipped over (undefined), where its node did not answer stays a gap.
  const theirs = layout.compared.map(({ layout: c, other }) => {
    const o = other.trend;
    return decimate([o ? o.data[o.col.time] : [], o ? c.series[0].get(o.data) : []], panel.bucket);
  });
  return uPlot.join([own, ...theirs]);
}

// The charts' layouts with the series of the compared nodes that have samples.
function layoutsNow() {
  const t = panel.trend;
  return chartLayouts(t.col).map((layout) => {
    const compared = [];
    for (const other of panel.others) {
      const c = other.trend && comparedLayout(layout, other.trend.col, other.name, other.colour);
      if (c) compared.push({ layout: c, other });
    }
    return { ...layout, compared };
  });
}

// The x range about to be drawn: the followed span, the range chosen by date, or the one shown.
function targetRange() {
  if (panel.follow) return followBounds(panel.trend.data[0], panel.trend.now, panel.span);
  if (panel.chosen) {
    const chosen = panel.chosen;
    panel.chosen = null;
    return chosen;
  }
  const { min, max } = panel.plots[0].scales.x;
  return [min, max];
}

function drawTrend() {
  const t = panel.trend;
  const box = $('#trend-plots');
  const layouts = layoutsNow();
  const [min, max] = targetRange();
  panel.bucket = bucketWidth(t.data[0], min, max, plotColumns());
  if (panel.plots.length === 0) {
    box.textContent = '';
    const width = plotWidth();
    for (const layout of layouts) {
      const holder = el('div', { className: 'trend-chart' });
      holder.dataset.chart = layout.name;
      holder.append(el('p', { className: 'visually-hidden summary' }));
      box.append(holder);
      const plot = new uPlot(chartOptions(layout, width), plotData(layout), holder);
      if (panel.plots.length === 0) plot.root.querySelector('.u-wrap').append(marksLayer());
      panel.plots.push(plot);
      // The same statistics as the summary, seen: hidden from assistive technology, which reads that.
      const stats = el('p', { className: 'stats' });
      stats.setAttribute('aria-hidden', 'true');
      holder.append(stats);
    }
    drawMarks();
  } else {
    panel.plots.forEach((p, i) => p.setData(plotData(layouts[i]), false));
  }
  if (panel.follow) followRange(panel.span);
  else setX(min, max);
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
    const layouts = layoutsNow();
    const { min, max } = panel.plots[0].scales.x;
    if (min == null || max == null) return;
    redecimate(layouts, min, max);
    panel.plots.forEach((p, i) => {
      const l = layouts[i];
      const text = [
        chartSummary(l, t.data, t.col, min, max, fmtStamp),
        ...l.compared.map((c) =>
          chartSummary(c.layout, c.other.trend.data, c.other.trend.col, min, max, fmtStamp),
        ),
      ].join(' ');
      const summary = p.root.parentElement.querySelector('.summary');
      if (summary.textContent !== text) {
        summary.textContent = text;
        showStats(p, layouts[i], min, max);
      }
    });
    showRangeInputs(min, max);
    writeAddress();
  });
}

// A zoom that makes the pixel columns much narrower or wider than those the charts were decimated to
// decimates again (a pan keeps them: they are aligned to their width).
function redecimate(layouts, min, max) {
  const want = bucketWidth(panel.trend.data[0], min, max, plotColumns());
  const have = panel.bucket;
  if (want === have || (want && have && want / have > 0.75 && want / have < 2)) return;
  panel.bucket = want;
  panel.plots.forEach((p, i) => p.setData(plotData(layouts[i]), false));
  setX(min, max);
}

// The line under a chart: each series' lowest, highest and mean value over the range shown, in the
// series' colour, beside uPlot's legend of the values at the cursor.
function showStats(p, layout, min, max) {
  const t = panel.trend;
  const spans = (l, d, col) =>
    chartStats(l, d, col, min, max).series.map((s, i) => {
      const span = el('span', { className: 'stat', textContent: `${s.label}: ${statText(s)}` });
      span.dataset.series = s.label;
      span.style.borderColor = l.series[i].stroke;
      return span;
    });
  const line = p.root.parentElement.querySelector('.stats');
  line.replaceChildren(
    ...spans(layout, t.data, t.col),
    ...layout.compared.flatMap((c) => spans(c.layout, c.other.trend.data, c.other.trend.col)),
  );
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

// A range button (or a double click): the newest span followed, from the samples the page has if they
// reach back that far.
function chooseSpan(span) {
  panel.editingRange = false;
  const t = panel.trend;
  if (!panel.absolute && t && t.data[0].length && t.data[0][0] <= panel.site.now() - span) followRange(span);
  else loadRange(span);
}

// A time (ms) as a datetime-local input's value, in this computer's local time as the charts show it.
function localInput(ms) {
  return fmtStamp(ms).replace(' ', 'T');
}

// The from/to boxes show the range shown, unless the user is typing in them.
function showRangeInputs(min, max) {
  if (panel.editingRange) return;
  const from = $('#trend-from'),
    to = $('#trend-to');
  if (document.activeElement === from || document.activeElement === to) return;
  from.value = localInput(Math.floor(min / 1000) * 1000);
  to.value = localInput(Math.ceil(max / 1000) * 1000);
}

function showChosenRange(e) {
  e.preventDefault();
  if (panel.node === null) return;
  const from = new Date($('#trend-from').value).getTime(),
    to = new Date($('#trend-to').value).getTime();
  if (!Number.isFinite(from) || !Number.isFinite(to)) {
    $('#trend-status').textContent = 'Give both a from and a to date and time.';
    return;
  }
  if (from >= to) {
    $('#trend-status').textContent = 'The from time must be before the to time.';
    return;
  }
  panel.editingRange = false;
  loadRange(to - from, [from, to]);
}

function updateRangeButtons() {
  document.querySelectorAll('#trend-ranges button').forEach((b) => {
    b.setAttribute('aria-pressed', String(panel.follow && Number(b.dataset.span) === panel.span));
  });
}

// ---- the marks of writes and alarms ------------------------------------------------------------------------
//
// The top chart has a layer of buttons along its time axis, one a mark, placed in the chart's draw hook so
// that they follow every zoom, pan and resize: named for assistive technology and reached with the keyboard
// as a toolbar, one tab stop, whose arrow keys (Home, End) go from mark to mark of the range shown. The charts
// below paint the same marks on their canvas in their draw hook, and a click on one opens it as its button
// would: hundreds of buttons on every chart would make each frame of a zoom slow.

const MARK_COLOURS = { write: '#1a4f8b', alarm: '#c0392b' }; // as app.css draws the buttons

function marksLayer() {
  const layer = el('div', { className: 'trend-marks' });
  layer.setAttribute('role', 'toolbar');
  layer.setAttribute('aria-label', 'Writes and alarm changes');
  layer.addEventListener('keydown', (e) => {
    const shown = [...layer.children].filter((b) => !b.hidden);
    const at = shown.indexOf(document.activeElement);
    const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: shown.length - 1 }[e.key];
    if (at < 0 || to === undefined || !shown[to]) return;
    e.preventDefault();
    tabStop(layer, shown[to]).focus();
  });
  layer.addEventListener('focusin', (e) => {
    if (e.target.classList.contains('trend-mark')) tabStop(layer, e.target);
  });
  return layer;
}

// The toolbar's one tab stop.
function tabStop(layer, mark) {
  for (const b of layer.children) b.tabIndex = b === mark ? 0 : -1;
  return mark;
}

const nodeName = (id) => nodeById(id)?.name || `Node ${id}`;

// The buttons of every node's marks, made again in the top chart's layer; the other charts paint them anew.
function drawMarks() {
  const several = panel.others.length > 0;
  const colourOf = new Map(panel.others.map((o) => [o.id, o.colour]));
  const marks = [...panel.marks.values()].flat();
  panel.plots.forEach((p) => {
    const layer = p.root.querySelector('.trend-marks');
    if (!layer) return p.redraw(false);
    // The toolbar's tab stop and the focus stay on their mark when the marks are made again.
    const stop = layer.querySelector('.trend-mark[tabindex="0"]')?.dataset.id;
    const focused = layer.contains(document.activeElement) ? document.activeElement.dataset.id : null;
    layer.replaceChildren(
      ...marks.map((m) => {
        const name = `${several ? nodeName(m.node) + ': ' : ''}${m.label}, ${fmtStamp(m.time)}`;
        const b = el('button', { type: 'button', className: 'trend-mark' });
        b.dataset.kind = m.kind;
        b.dataset.node = m.node;
        b.dataset.id = m.id;
        b.dataset.time = m.time;
        if (m.failed) b.dataset.failed = 'true';
        if (colourOf.has(m.node)) b.style.setProperty('--mark-node', colourOf.get(m.node));
        b.title = name;
        b.setAttribute('aria-label', name);
        b.tabIndex = -1;
        b.addEventListener('click', () => showEntry(m, b));
        // Not the start of a zoom or a pan of the chart under it.
        b.addEventListener('mousedown', (e) => e.stopPropagation());
        return b;
      }),
    );
    const again = (id) => id && layer.querySelector(`.trend-mark[data-id="${id}"]`);
    if (again(stop)) tabStop(layer, again(stop));
    placeMarks(p);
    if (again(focused) && !again(focused).hidden) again(focused).focus();
  });
}

// The marks of a chart below the top one, painted at the foot of its plot as the buttons are drawn.
function paintMarks(u) {
  if (!panel.marks.size || u.root.querySelector('.trend-marks')) return;
  const { min, max } = u.scales.x;
  if (min == null) return;
  const colourOf = new Map(panel.others.map((o) => [o.id, o.colour]));
  const k = u.bbox.width / parseFloat(u.over.style.width); // canvas pixels a CSS pixel
  const foot = u.bbox.top + u.bbox.height - k,
    half = 6 * k,
    height = 10 * k;
  const ctx = u.ctx;
  ctx.save();
  for (const m of [...panel.marks.values()].flat()) {
    if (m.time < min || m.time > max) continue;
    const x = u.valToPos(m.time, 'x', true);
    ctx.fillStyle = m.kind === 'alarm' ? MARK_COLOURS.alarm : (colourOf.get(m.node) ?? MARK_COLOURS.write);
    ctx.globalAlpha = m.failed ? 0.45 : 1;
    ctx.beginPath();
    ctx.moveTo(x, foot - height);
    ctx.lineTo(x + half, foot);
    ctx.lineTo(x - half, foot);
    ctx.fill();
  }
  ctx.restore();
}

// A click at the foot of a chart below the top one, on a painted mark, opens it as its button does.
function clickPaintedMarks(u) {
  u.over.addEventListener('click', (e) => {
    if (u.root.querySelector('.trend-marks')) return;
    // From the plot's corner: the event's target may be a cursor point inside it.
    const r = u.over.getBoundingClientRect();
    if (e.clientY < r.bottom - 14) return;
    const layer = panel.plots[0]?.root.querySelector('.trend-marks');
    const x = e.clientX - r.left; // the charts' plots line up under each other
    let best = null;
    for (const b of layer?.children ?? []) {
      const d = Math.abs(markX(b) - x);
      if (!b.hidden && d <= MARK_HALF_WIDTH && (!best || d <= best.d)) best = { b, d };
    }
    if (best) best.b.click();
  });
}

// Where a mark's button stands across the plot (CSS px), as placeMarks moved it.
const markX = (b) => parseFloat(b.style.transform.slice('translateX('.length));

// The marks of one chart at the times of its x range, hidden outside it.
function placeMarks(u) {
  const layer = u.root.querySelector('.trend-marks');
  if (!layer || !layer.firstChild) return;
  const { min, max } = u.scales.x;
  const over = u.over.style;
  layer.style.left = over.left;
  layer.style.width = over.width;
  layer.style.top = `${parseFloat(over.top) + parseFloat(over.height)}px`;
  let stop = null,
    last = null;
  // Moved by a transform, and only what changed: a zoom redraws every frame, and a layout of hundreds of
  // marks a frame would slow it.
  for (const b of layer.children) {
    const t = Number(b.dataset.time);
    const shown = min != null && t >= min && t <= max;
    if (b.hidden === shown) b.hidden = !shown;
    if (!shown) continue;
    const x = `translateX(${u.valToPos(t, 'x').toFixed(1)}px)`;
    if (b.style.transform !== x) b.style.transform = x;
    last = b;
    if (b.tabIndex === 0) stop = b;
  }
  // The toolbar's tab stop stays on a mark shown: the newest, when the one it was on left the range.
  if (!stop && last) tabStop(layer, last);
}

// The marks of the shown and the compared nodes in the site-time range [from, to] (to null: up to now);
// newer: only the entries logged since those the page has. A host that keeps no log, or a log that cannot
// be read, leaves the marks as they were: they accompany the samples, which say what went wrong.
async function loadMarks(gen, from, to, newer) {
  const nodes = [panel.node, ...panel.others.map((o) => o.id)];
  const lists = await Promise.all(
    nodes.map(async (id) => {
      const have = newer ? (panel.marks.get(id) ?? []) : [];
      const seen = newer ? (panel.marksSeen.get(id) ?? [0, 0]) : [0, 0];
      try {
        const pages = await Promise.all(markQueries(id, from, to, seen).map((q) => api('GET', q)));
        return [id, mergeMarks(have, pages.flat()), newestIds(pages, seen)];
      } catch {
        return [id, have, seen];
      }
    }),
  );
  if (gen !== panel.generation) return;
  const before = panel.marks;
  panel.marks = new Map(lists.map(([id, marks]) => [id, marks]));
  panel.marksSeen = new Map(lists.map(([id, , seen]) => [id, seen]));
  if (lists.some(([id, marks]) => before.get(id) !== marks) || before.size !== panel.marks.size) drawMarks();
}

// The entry of a mark, beside the charts, with those of the marks drawn over it (close in time for the
// range shown), until Escape or its close button; the focus then goes back to the mark.
function showEntry(m, button) {
  const box = $('#trend-entry');
  const x = markX(button);
  const byId = new Map([...panel.marks.values()].flat().map((k) => [String(k.id), k]));
  const here = [...button.parentElement.children]
    .filter((b) => !b.hidden && Math.abs(markX(b) - x) <= MARK_HALF_WIDTH)
    .map((b) => byId.get(b.dataset.id))
    .filter(Boolean)
    .sort((a, b) => a.time - b.time || a.id - b.id);
  const several = here.length > 1;
  $('#trend-entry-title').textContent = several ? `${here.length} entries here` : entryTitle(m);
  $('#trend-entry-lines').replaceChildren(
    ...here.map((k) => {
      const section = el('section', { className: 'entry' });
      section.dataset.id = k.id;
      if (several) section.append(el('h4', { textContent: entryTitle(k) }));
      const dl = el('dl');
      for (const [term, value] of entryLines(k.entry, fmtStamp, nodeName(k.node)))
        dl.append(el('dt', { textContent: term }), el('dd', { textContent: value }));
      section.append(dl);
      return section;
    }),
  );
  const chart = button.closest('.trend-chart');
  box.style.top = `${chart.offsetTop + chart.offsetHeight / 3}px`;
  box.hidden = false;
  panel.entry = { id: m.id };
  $('#trend-entry-close').focus();
}

function closeEntry(focusMark = true) {
  const shown = panel.entry;
  if (!shown) return;
  panel.entry = null;
  $('#trend-entry').hidden = true;
  if (!focusMark) return;
  // Its button (drawn anew since, perhaps), whichever chart's mark was clicked.
  const mark = document.querySelector(`#trend-plots .trend-mark[data-id="${shown.id}"]`);
  if (mark && !mark.hidden) mark.focus();
}

// ---- fetching --------------------------------------------------------------------------------------------

// Loads the newest span, followed, or with absolute ([from, to]) that range, neither followed nor polled.
async function loadRange(span, absolute = null) {
  const node = panel.node,
    gen = ++panel.generation;
  panel.absolute = absolute;
  clearTimeout(panel.poll);
  panel.poll = null;
  $('#trend-status').textContent = 'Loading…';
  try {
    // The site's time is the host's (--site-time, --speed), not this browser's: until the host has said
    // what it is, an empty range tells.
    if (!panel.site.known) {
      const r = await api('GET', `/api/nodes/${node}/trend?from=0&to=0`);
      panel.site.note(r.now, r.speed);
    }
    const q = absolute
      ? `from=${absolute[0]}&to=${absolute[1]}`
      : `from=${Math.round(panel.site.now() - span)}`;
    const t = await api('GET', `/api/nodes/${node}/trend?${q}`);
    const others = await Promise.all(panel.others.map((o) => fetchOther(o, q)));
    if (gen !== panel.generation) return;
    panel.others.forEach((o, i) => (o.trend = others[i]));
    showTrend(t, span, absolute);
    await loadMarks(gen, t.from, absolute ? t.to : null, false);
  } catch (e) {
    if (gen === panel.generation)
      $('#trend-status').textContent = `The samples could not be read: ${e.message}`;
  }
}

// A trend answer as the page keeps it.
const trendOf = (t) => ({
  columns: t.columns,
  col: columnIndex(t.columns),
  data: t.data,
  interval: t.interval,
  behind: t.behind,
  now: t.now,
});

// A compared node's samples of the query q, or null (said in the status) where they could not be read.
async function fetchOther(o, q) {
  try {
    return trendOf(await api('GET', `/api/nodes/${o.id}/trend?${q}`));
  } catch (e) {
    $('#trend-status').textContent = `The samples of ${o.name} could not be read: ${e.message}`;
    return null;
  }
}

function showTrend(t, span, absolute = null) {
  panel.site.note(t.now, t.speed);
  panel.trend = trendOf(t);
  panel.span = span;
  panel.absolute = absolute;
  panel.follow = !absolute;
  panel.chosen = absolute; // drawn at that range, not at the one shown before
  drawTrend();
  updateRangeButtons();
  schedulePoll();
}

// The samples after the newest one the page has, appended.
async function pollTrend() {
  panel.poll = null;
  const t = panel.trend;
  if (panel.absolute) return;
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
      for (const o of panel.others) {
        const ot = o.trend;
        if (!ot) continue;
        const newest = ot.data[0].length ? ot.data[0][ot.data[0].length - 1] : from;
        const add = await fetchOther(o, `from=${newest}`);
        if (gen !== panel.generation || o.trend !== ot) break;
        if (add) appendRows(ot, add);
      }
      if (gen === panel.generation) {
        drawTrend();
        await loadMarks(gen, panel.trend.data[0][0] ?? from, null, true);
      }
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
  if (
    panel.node === null ||
    panel.mode !== 'trend' ||
    !panel.trend ||
    !panel.trend.interval ||
    panel.absolute
  )
    return;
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

// ---- nodes compared ----------------------------------------------------------------------------------------

// The charts made again for another set of series, at the range shown.
function rebuildPlots() {
  if (!panel.trend) return;
  if (!panel.follow && panel.plots.length) {
    const { min, max } = panel.plots[0].scales.x;
    panel.chosen = [min, max];
  }
  destroyPlots();
  drawTrend();
}

async function compareWith(id) {
  const n = nodeById(id);
  if (!n || id === panel.node || panel.others.some((o) => o.id === id)) return;
  const used = new Set(panel.others.map((o) => o.colour));
  const colour =
    COMPARE_COLOURS.find((c) => !used.has(c)) ??
    COMPARE_COLOURS[panel.others.length % COMPARE_COLOURS.length];
  const o = { id, name: n.name || `Node ${id}`, colour, trend: null };
  panel.others.push(o);
  showCompared();
  if (!panel.trend) return; // loadRange reads it with the shown node's
  const gen = panel.generation;
  const first = panel.trend.data[0].length
    ? panel.trend.data[0][0]
    : Math.round(panel.site.now() - panel.span);
  const trend = await fetchOther(o, `from=${first}` + (panel.absolute ? `&to=${panel.absolute[1]}` : ''));
  if (gen !== panel.generation || !panel.others.includes(o)) return;
  o.trend = trend;
  rebuildPlots();
  await loadMarks(gen, first, panel.absolute ? panel.absolute[1] : null, false);
}

function stopComparing(o) {
  panel.others = panel.others.filter((x) => x !== o);
  panel.marks.delete(o.id);
  panel.marksSeen.delete(o.id);
  showCompared();
  rebuildPlots();
}

// The compared nodes beside the picker, each a button in its colour that stops comparing it, and the
// picker of the other nodes the host samples.
function showCompared() {
  $('#trend-compared').replaceChildren(
    ...panel.others.map((o) => {
      const b = el('button', { type: 'button', className: 'compared', textContent: `${o.name} ×` });
      b.dataset.node = o.id;
      b.style.borderColor = o.colour;
      b.setAttribute('aria-label', `Stop comparing with ${o.name}`);
      b.addEventListener('click', () => stopComparing(o));
      return b;
    }),
  );
  fillPicker();
  writeAddress();
}

function fillPicker() {
  panel.pickerNodes = site.nodes;
  const picker = $('#trend-compare');
  const taken = new Set([panel.node, ...panel.others.map((o) => o.id)]);
  picker.replaceChildren(
    el('option', { value: '', textContent: 'another node…' }),
    ...site.nodes
      .filter((n) => n.trends !== false && !taken.has(n.id))
      .map((n) => el('option', { value: n.id, textContent: n.name || `Node ${n.id}` })),
  );
}

// ---- the page's address ----------------------------------------------------------------------------------
//
// The hash names what the panel shows, so that a link or a reload shows it again: #trends=1 and then
// view=week, or span=ms (the newest span, followed), or from=ms&to=ms (a range of the site's time). The
// query is left as it is.

function addressOf() {
  if (panel.node === null) return '';
  const q = new URLSearchParams({ trends: panel.node });
  if (panel.others.length) q.set('compare', panel.others.map((o) => o.id).join(','));
  if (panel.mode === 'week') q.set('view', 'week');
  else if (panel.follow) q.set('span', panel.span);
  else if (panel.plots.length && panel.plots[0].scales.x.min != null) {
    const { min, max } = panel.plots[0].scales.x;
    q.set('from', Math.floor(min));
    q.set('to', Math.ceil(max));
  } else if (panel.absolute) {
    q.set('from', panel.absolute[0]);
    q.set('to', panel.absolute[1]);
  }
  return q.toString();
}

function writeAddress() {
  const hash = addressOf();
  if (location.hash.slice(1) === hash) return;
  history.replaceState(history.state, '', location.pathname + location.search + (hash ? '#' + hash : ''));
}

// What the address asks for: { node, mode, span, range } or null.
function readAddress() {
  const q = new URLSearchParams(location.hash.slice(1));
  const node = Number(q.get('trends'));
  if (!q.has('trends') || !Number.isInteger(node)) return null;
  const from = Number(q.get('from')),
    to = Number(q.get('to')),
    span = Number(q.get('span'));
  const compare = (q.get('compare') || '').split(',').filter(Boolean).map(Number).filter(Number.isInteger);
  return {
    node,
    compare,
    mode: q.get('view') === 'week' ? 'week' : 'trend',
    span: span > 0 ? span : DAY,
    range:
      q.has('from') && q.has('to') && Number.isFinite(from) && Number.isFinite(to) && from < to
        ? [from, to]
        : null,
  };
}

function restoreAddress() {
  const r = panel.restore;
  const n = r && nodeById(r.node);
  if (!n || n.trends === false) return;
  panel.restore = null;
  openPanel(r.node);
  for (const id of r.compare) compareWith(id);
  panel.span = r.span;
  if (r.mode === 'week' || !r.range) return showMode(r.mode);
  showMode('trend', false);
  loadRange(r.range[1] - r.range[0], r.range);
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
  showCompared();
}

// The panel over the whole window, or back beside the node list.
function setFull(on) {
  panel.full = on;
  document.body.classList.toggle('trends-full', on);
  $('#trends-full').setAttribute('aria-pressed', String(on));
  resizePlots();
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
  writeAddress();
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
  panel.absolute = panel.chosen = null;
  panel.editingRange = false;
  panel.others = [];
  panel.marks = new Map();
  panel.marksSeen = new Map();
  closeEntry(false);
  $('#trend-compared').textContent = '';
  setFull(false);
  $('#trends').hidden = true;
  document.body.classList.remove('trends-open');
  $('#trend-plots').textContent = '';
  writeAddress();
}

function resizePlots() {
  if (!panel.plots.length) return;
  const width = plotWidth();
  for (const p of panel.plots) if (p.width !== width) p.setSize({ width, height: p.height });
  summariseSoon(); // more or fewer pixel columns: decimated again if need be
}

// The node list's buttons for a node the host samples (an RX4_2c): its trends and its week.
export function trendButtons(n) {
  if (n.trends === false) return [];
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
  restoreAddress();
  if (panel.node === null) return;
  const n = nodeById(panel.node);
  if (!n) return closeTrends();
  if (panel.pickerNodes !== site.nodes) fillPicker();
  weekNodeChanged(n);
}

export function setUpTrends() {
  const ranges = $('#trend-ranges');
  for (const [label, span] of TREND_RANGES) {
    const b = el('button', { type: 'button', textContent: label });
    b.dataset.span = span;
    b.addEventListener('click', () => chooseSpan(span));
    ranges.append(b);
  }
  $('#trend-absolute').addEventListener('submit', showChosenRange);
  $('#trend-absolute').addEventListener('input', () => {
    panel.editingRange = true;
  });
  $('#trends-full').addEventListener('click', () => setFull(!panel.full));
  $('#trend-compare').addEventListener('change', (e) => {
    const id = Number(e.target.value);
    e.target.value = '';
    if (id) compareWith(id);
  });
  $('#trend-entry-close').addEventListener('click', () => closeEntry());
  // Escape closes a mark's entry before it leaves the full screen.
  $('#trends').addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !panel.entry || e.defaultPrevented) return;
    e.preventDefault();
    closeEntry();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !panel.full || e.defaultPrevented) return;
    if (e.target !== document.body && !$('#trends').contains(e.target)) return; // a window's own Escape
    e.preventDefault();
    setFull(false);
  });
  panel.restore = readAddress();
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
          // The nodes drawn beside it: { node, name, colour }.
          compare: panel.others.map((o) => ({ node: o.id, name: o.name, colour: o.colour })),
          // The marks on the time axis, oldest first: { id, node, time (site ms), kind, label, failed }.
          marks: [...panel.marks.values()]
            .flat()
            .map(({ id, node, time, kind, label, failed }) => ({ id, node, time, kind, label, failed })),
          range: panel.plots.length ? [panel.plots[0].scales.x.min, panel.plots[0].scales.x.max] : null,
          // Each chart's name and the ranges of its value scales, for finding where something is drawn.
          charts: panel.plots.map((p) => ({
            name: p.root.parentElement.dataset.chart,
            points: p.data[0].length, // the points drawn: fewer than the samples when decimated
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
    panel.marks = new Map(); // the payload's, drawn without the log's
    panel.marksSeen = new Map();
    showMode('trend', false);
    showTrend(payload, payload.to - payload.from);
  },
  week: (id) => weekOf(id),
};
