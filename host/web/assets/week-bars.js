// The week as the week view draws it, from the host's answer (shell/week.h): the bars of each calendar's
// periods, the notes on them, where the node's clock stands, and which NVs hold the calendars. Pure,
// tested without a browser.

import { hhmm } from './format.js';

export const DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

export const periodName = (p) => (p === 'holiday' ? 'Holiday' : `Period ${p}`);

// The NVs that hold the calendars of a week the host sent.
export function calendarNvs(w) {
  return w.calendars.map((c) => c.nv);
}

// Whether a write of NV nv changes what the week shows. Until the host has sent a week, any write may.
export function writesCalendar(w, nv) {
  return !w || calendarNvs(w).includes(nv);
}

// A calendar's drawing across width pixels: a row per day, Monday first, then the holiday row; minutes
// of the day across. x(minute) and rowY(row) in pixels.
export function calendarScale(cal, width) {
  const LABEL = 92,
    PAD = 10,
    TOP = 16,
    ROW = 16,
    GAP = 3;
  const rows = cal.days.length + 1;
  return {
    top: TOP,
    row: ROW,
    holidayRow: cal.days.length,
    height: TOP + rows * (ROW + GAP) + 6,
    x: (m) => LABEL + (m / 1440) * (width - LABEL - PAD),
    rowY: (i) => TOP + i * (ROW + GAP) + (i === cal.days.length ? 6 : 0),
  };
}

// The bars of a calendar, top to bottom: each set period's runs on its day's row, then the holiday's
// (idle while the holiday is not on). A period that runs over midnight (a start after its stop) is
// marked, as it is more often a typing slip than meant.
export function calendarBars(cal) {
  const out = [];
  const add = (row, day, period, p, idle) => {
    for (const [from, to] of p.bars || []) {
      out.push({
        row,
        day,
        period,
        from,
        to,
        over: !!p.overMidnight,
        idle,
        title:
          `${periodName(period)}: ${p.start}–${p.stop}, ${hhmm(from)} to ${hhmm(to)}` +
          (p.note ? `. ${p.note}` : ''),
      });
    }
  };
  cal.days.forEach((d, i) => {
    for (const p of d.periods) if (p.set) add(i, d.day, p.period, p, false);
  });
  const holiday = cal.holiday || {};
  if (holiday.set) add(cal.days.length, 'holiday', 'holiday', holiday, !holiday.active);
  return out;
}

// Where the node's clock stands on a calendar: the row of its day and the minute; null when the week does
// not say.
export function nowMark(cal, w) {
  const row = cal.days.findIndex((d) => d.day === w.weekday);
  return row >= 0 && Number.isFinite(w.minute) ? { row, minute: w.minute } : null;
}

// What the host noted about the periods, as the list under the calendars tells it.
export function weekNotes(w) {
  const notes = [];
  for (const cal of w.calendars) {
    for (const d of cal.days) {
      for (const p of d.periods) {
        if (p.note)
          notes.push(
            `Calendar ${cal.calendar}, ${DAY_NAMES[d.day]}, Period ${p.period} (${p.start}–${p.stop}): ${p.note}`,
          );
      }
    }
    if (cal.holiday && cal.holiday.note) {
      notes.push(
        `Calendar ${cal.calendar}, holiday (${cal.holiday.start}–${cal.holiday.stop}): ${cal.holiday.note}`,
      );
    }
  }
  return notes;
}
