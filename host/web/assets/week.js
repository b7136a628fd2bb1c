// The week as the node runs it: both calendars as the node holds them, Monday to Sunday, with Period 1
// and Period 2 as bars, the holiday period, a line at the node's clock and the status each calendar
// reports. Read only: editing stays in the calendar tabs. The host works out the bars with the node's own
// rule; this draws them (week-bars.js), marks a period that runs over midnight, and lists what the host
// noted about a period.
//
// Redrawn every 10 s, and when a write of one of the calendars' NVs (as the host's week names them) lands
// on the node.

import { api } from './connection.js';
import { $, el } from './dom.js';
import { fmtTime, hhmm } from './format.js';
import { nodeById } from './state.js';
import { DAY_NAMES, calendarBars, calendarScale, nowMark, weekNotes, writesCalendar } from './week-bars.js';

const WEEK_REFRESH_MS = 10000;
const SVG_NS = 'http://www.w3.org/2000/svg';
const PERIOD_COLORS = { 1: '#2e86c1', 2: '#e67e22', holiday: '#8e44ad' };

const week = {
  node: null, // the node whose week is shown and refreshed
  timer: null,
  asked: 0, // requests sent, and the newest one drawn, so that a late answer draws nothing
  drawn: 0,
  lastWrite: '', // the node's last write as last seen
  latest: new Map(), // node id -> the last week the host sent
};

const writeKey = (n) => (n && n.lastWrite ? `${n.lastWrite.nv}/${n.lastWrite.time}/${n.lastWrite.ok}` : '');

export function startWeek(id) {
  stopWeek();
  week.node = id;
  week.lastWrite = writeKey(nodeById(id));
  refreshWeek();
  week.timer = setInterval(refreshWeek, WEEK_REFRESH_MS);
}

export function stopWeek() {
  clearInterval(week.timer);
  week.timer = null;
  week.node = null;
  week.drawn = week.asked;
}

// Told of the shown node's entry whenever the node list changes.
export function weekNodeChanged(n) {
  const key = writeKey(n);
  if (week.node !== n.id || key === week.lastWrite) return;
  week.lastWrite = key;
  if (writesCalendar(week.latest.get(n.id), n.lastWrite.nv)) refreshWeek();
}

export function weekOf(id) {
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
    if (asked > week.drawn && week.node === id)
      $('#week-status').textContent = `The week could not be read: ${e.message}`;
  }
}

function svg(tag, attrs = {}, ...children) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  for (const c of children) e.append(c);
  return e;
}

function drawWeek(w) {
  const box = $('#week-cals');
  box.textContent = '';
  $('#week-clock').textContent =
    `Node clock: ${DAY_NAMES[w.weekday] ?? '?'} ${String(w.clock).replace('T', ' ')}`;
  for (const cal of w.calendars) {
    const section = el('section', { className: 'week-cal' });
    section.dataset.calendar = cal.calendar;
    const head = el('h3', {
      className: 'week-status',
      textContent: `Calendar ${cal.calendar}: ${cal.statusText}`,
    });
    head.dataset.status = cal.status;
    section.append(head, calendarSvg(cal, w, box.clientWidth || 560));
    box.append(section);
  }
  const list = $('#week-notes');
  list.textContent = '';
  for (const text of weekNotes(w)) list.append(el('li', { textContent: text }));
}

// One calendar: a row per day, Monday first, then the holiday row; hours across.
function calendarSvg(cal, w, width) {
  const { top, row, holidayRow, height, x, rowY } = calendarScale(cal, width);
  const root = svg('svg', {
    width,
    height,
    viewBox: `0 0 ${width} ${height}`,
    role: 'img',
    'aria-label': `Calendar ${cal.calendar}, Monday to Sunday`,
  });
  const defs = svg('defs');
  for (const [p, color] of Object.entries(PERIOD_COLORS)) {
    const pat = svg('pattern', {
      id: `hatch-${cal.calendar}-${p}`,
      width: 6,
      height: 6,
      patternUnits: 'userSpaceOnUse',
      patternTransform: 'rotate(45)',
    });
    pat.append(
      svg('rect', { width: 6, height: 6, fill: color }),
      svg('rect', { width: 2.5, height: 6, fill: '#fff', 'fill-opacity': 0.75 }),
    );
    defs.append(pat);
  }
  root.append(defs);
  for (let h = 0; h <= 24; h += 3) {
    root.append(
      svg('line', { x1: x(h * 60), x2: x(h * 60), y1: top - 3, y2: height - 4, class: 'grid' }),
      svg('text', { x: x(h * 60), y: top - 5, 'text-anchor': 'middle', class: 'hour' }, String(h)),
    );
  }
  const lane = (i, holidayOn) =>
    svg('rect', {
      x: x(0),
      y: rowY(i) + 1,
      width: x(1440) - x(0),
      height: row - 2,
      class: holidayOn ? 'lane holiday-on' : 'lane',
    });
  const bars = calendarBars(cal);
  const barsOf = (i) =>
    bars.filter((b) => b.row === i).map((b) => barSvg(cal, b, x, rowY(b.row) + 2, row - 4));
  cal.days.forEach((d, i) => {
    const today = d.day === w.weekday;
    root.append(
      svg('text', { x: 4, y: rowY(i) + row - 4, class: today ? 'day today' : 'day' }, DAY_NAMES[d.day]),
    );
    root.append(lane(i, false), ...barsOf(i));
  });
  const holiday = cal.holiday || {};
  const label = svg(
    'text',
    { x: 4, y: rowY(holidayRow) + row - 4, class: holiday.active ? 'day holiday-on' : 'day' },
    holiday.active ? 'Holiday: on' : 'Holiday',
  );
  root.append(label, lane(holidayRow, holiday.active), ...barsOf(holidayRow));

  // Now, at the node's clock: across the week, and marked on the day's own row.
  const now = nowMark(cal, w);
  if (now) {
    const nx = x(now.minute);
    root.append(
      svg(
        'g',
        { class: 'now', 'data-now-day': w.weekday, 'data-now-minute': now.minute },
        svg('title', {}, `The node's clock: ${DAY_NAMES[w.weekday]} ${hhmm(now.minute)}`),
        svg('line', { x1: nx, x2: nx, y1: rowY(0), y2: rowY(cal.days.length - 1) + row, class: 'now-line' }),
        svg('rect', { x: nx - 2, y: rowY(now.row), width: 4, height: row, class: 'now-mark' }),
      ),
    );
  }
  return root;
}

function barSvg(cal, b, x, y, height) {
  return svg(
    'rect',
    {
      x: x(b.from),
      y,
      width: Math.max(1, x(b.to) - x(b.from)),
      height,
      fill: b.over ? `url(#hatch-${cal.calendar}-${b.period})` : PERIOD_COLORS[b.period],
      class: `bar period-${b.period}` + (b.over ? ' over-midnight' : '') + (b.idle ? ' idle' : ''),
      'data-calendar': cal.calendar,
      'data-day': b.day,
      'data-period': b.period,
      'data-from': b.from,
      'data-to': b.to,
      'data-over-midnight': b.over,
    },
    svg('title', {}, b.title),
  );
}
