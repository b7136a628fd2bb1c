'use strict';
// The week as the node runs it: both calendars as the node holds them, Monday to Sunday, with Period 1
// and Period 2 as bars, the holiday period, a line at the node's clock and the status each calendar
// reports. Read only: editing stays in the calendar tabs. The host works out the bars with the node's own
// rule; this draws them, marks a period that runs over midnight (a start after its stop is more often a
// typing slip than meant), and lists what the host noted about a period.
//
// Redrawn every 10 s, and when a write of a calendar (NV 15 or 17) lands on the node.

const DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const WEEK_REFRESH_MS = 10000;
const CALENDAR_NVS = [15, 17];
const SVG_NS = 'http://www.w3.org/2000/svg';
const PERIOD_COLORS = { 1: '#2e86c1', 2: '#e67e22', holiday: '#8e44ad' };

const week = {
  node: null,          // the node whose week is shown and refreshed
  timer: null,
  asked: 0,            // requests sent, and the newest one drawn, so that a late answer draws nothing
  drawn: 0,
  lastWrite: '',       // the node's last write as last seen
  latest: new Map(),   // node id -> the last week the host sent
};

const writeKey = (n) => (n && n.lastWrite ? `${n.lastWrite.nv}/${n.lastWrite.time}/${n.lastWrite.ok}` : '');

function startWeek(id) {
  stopWeek();
  week.node = id;
  week.lastWrite = writeKey(nodes.find((x) => x.id === id));
  refreshWeek();
  week.timer = setInterval(refreshWeek, WEEK_REFRESH_MS);
}

function stopWeek() {
  clearInterval(week.timer);
  week.timer = null;
  week.node = null;
  week.drawn = week.asked;
}

function weekNodeChanged(n) {
  const key = writeKey(n);
  if (week.node !== n.id || key === week.lastWrite) return;
  week.lastWrite = key;
  if (CALENDAR_NVS.includes(n.lastWrite.nv)) refreshWeek();
}

function weekOf(id) {
  return week.latest.get(id) ?? null;
}

async function refreshWeek() {
  const id = week.node;
  if (id === null) return;
  const asked = ++week.asked;
  try {
    const w = await api('GET', `/api/nodes/${id}/week`);
    if (asked <= week.drawn || week.node !== id) return;
    week.drawn = asked;
    week.latest.set(id, w);
    drawWeek(w);
    $('#week-status').textContent = `Read from the node at ${fmtTime(Date.now())}.`;
  } catch (e) {
    if (asked > week.drawn && week.node === id) $('#week-status').textContent = `The week could not be read: ${e.message}`;
  }
}

function svg(tag, attrs = {}, ...children) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  for (const c of children) e.append(c);
  return e;
}

const periodName = (p) => (p === 'holiday' ? 'Holiday' : `Period ${p}`);
const hhmm = (m) => `${Math.floor(m / 60)}:${String(m % 60).padStart(2, '0')}`;

function drawWeek(w) {
  const box = $('#week-cals');
  box.textContent = '';
  $('#week-clock').textContent = `Node clock: ${DAY_NAMES[w.weekday] ?? '?'} ${String(w.clock).replace('T', ' ')}`;
  const notes = [];
  for (const cal of w.calendars) {
    const section = el('section', { className: 'week-cal' });
    section.dataset.calendar = cal.calendar;
    const head = el('h3', { className: 'week-status', textContent: `Calendar ${cal.calendar}: ${cal.statusText}` });
    head.dataset.status = cal.status;
    section.append(head, calendarSvg(cal, w, box.clientWidth || 560));
    box.append(section);
    for (const d of cal.days) {
      for (const p of d.periods) {
        if (p.note) notes.push(`Calendar ${cal.calendar}, ${DAY_NAMES[d.day]}, Period ${p.period} (${p.start}–${p.stop}): ${p.note}`);
      }
    }
    if (cal.holiday && cal.holiday.note) {
      notes.push(`Calendar ${cal.calendar}, holiday (${cal.holiday.start}–${cal.holiday.stop}): ${cal.holiday.note}`);
    }
  }
  const list = $('#week-notes');
  list.textContent = '';
  for (const text of notes) list.append(el('li', { textContent: text }));
}

// One calendar: a row per day, Monday first, then the holiday row; hours across.
function calendarSvg(cal, w, width) {
  const LABEL = 92, PAD = 10, TOP = 16, ROW = 16, GAP = 3;
  const rows = cal.days.length + 1;
  const height = TOP + rows * (ROW + GAP) + 6;
  const x = (m) => LABEL + (m / 1440) * (width - LABEL - PAD);
  const rowY = (i) => TOP + i * (ROW + GAP) + (i === cal.days.length ? 6 : 0);
  const root = svg('svg', { width, height, viewBox: `0 0 ${width} ${height}`, role: 'img',
    'aria-label': `Calendar ${cal.calendar}, Monday to Sunday` });
  const defs = svg('defs');
  for (const [p, color] of Object.entries(PERIOD_COLORS)) {
    const pat = svg('pattern', { id: `hatch-${cal.calendar}-${p}`, width: 6, height: 6, patternUnits: 'userSpaceOnUse',
      patternTransform: 'rotate(45)' });
    pat.append(svg('rect', { width: 6, height: 6, fill: color }), svg('rect', { width: 2.5, height: 6, fill: '#fff', 'fill-opacity': 0.75 }));
    defs.append(pat);
  }
  root.append(defs);
  for (let h = 0; h <= 24; h += 3) {
    root.append(svg('line', { x1: x(h * 60), x2: x(h * 60), y1: TOP - 3, y2: height - 4, class: 'grid' }),
      svg('text', { x: x(h * 60), y: TOP - 5, 'text-anchor': 'middle', class: 'hour' }, String(h)));
  }
  const bar = (i, day, period, p, active) => {
    for (const [from, to] of p.bars || []) {
      const over = !!p.overMidnight;
      const title = `${periodName(period)}: ${p.start}–${p.stop}, ${hhmm(from)} to ${hhmm(to)}` + (p.note ? `. ${p.note}` : '');
      const r = svg('rect', { x: x(from), y: rowY(i) + 2, width: Math.max(1, x(to) - x(from)), height: ROW - 4,
        fill: over ? `url(#hatch-${cal.calendar}-${period})` : PERIOD_COLORS[period],
        class: `bar period-${period}` + (over ? ' over-midnight' : '') + (active === false ? ' idle' : ''),
        'data-calendar': cal.calendar, 'data-day': day, 'data-period': period, 'data-from': from, 'data-to': to,
        'data-over-midnight': over }, svg('title', {}, title));
      root.append(r);
    }
  };
  cal.days.forEach((d, i) => {
    const today = d.day === w.weekday;
    root.append(svg('text', { x: 4, y: rowY(i) + ROW - 4, class: today ? 'day today' : 'day' }, DAY_NAMES[d.day]));
    root.append(svg('rect', { x: x(0), y: rowY(i) + 1, width: x(1440) - x(0), height: ROW - 2, class: 'lane' }));
    for (const p of d.periods) if (p.set) bar(i, d.day, p.period, p);
  });
  const hi = cal.days.length;
  const holiday = cal.holiday || {};
  const label = svg('text', { x: 4, y: rowY(hi) + ROW - 4, class: holiday.active ? 'day holiday-on' : 'day' },
    holiday.active ? 'Holiday: on' : 'Holiday');
  root.append(label, svg('rect', { x: x(0), y: rowY(hi) + 1, width: x(1440) - x(0), height: ROW - 2,
    class: holiday.active ? 'lane holiday-on' : 'lane' }));
  if (holiday.set) bar(hi, 'holiday', 'holiday', holiday, !!holiday.active);

  // Now, at the node's clock: across the week, and marked on the day's own row.
  const day = cal.days.findIndex((d) => d.day === w.weekday);
  if (day >= 0 && Number.isFinite(w.minute)) {
    const nx = x(w.minute);
    const now = svg('g', { class: 'now', 'data-now-day': w.weekday, 'data-now-minute': w.minute },
      svg('title', {}, `The node's clock: ${DAY_NAMES[w.weekday]} ${hhmm(w.minute)}`),
      svg('line', { x1: nx, x2: nx, y1: rowY(0), y2: rowY(cal.days.length - 1) + ROW, class: 'now-line' }),
      svg('rect', { x: nx - 2, y: rowY(day), width: 4, height: ROW, class: 'now-mark' }));
    root.append(now);
  }
  return root;
}
