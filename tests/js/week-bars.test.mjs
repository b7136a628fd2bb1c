// The week view's bars, notes and clock mark, from a week shaped as the host sends it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  calendarBars,
  calendarNvs,
  calendarScale,
  nowMark,
  weekNotes,
  writesCalendar,
} from '../../host/web/assets/week-bars.js';

const period = (period, start, stop, bars, more = {}) => ({
  period,
  start,
  stop,
  set: true,
  bars,
  note: '',
  ...more,
});
const unset = (p) => ({ period: p, start: '0:00', stop: '0:00', set: false, bars: [], note: '' });
const days = (byDay) =>
  [1, 2, 3, 4, 5, 6, 0].map((day) => ({ day, periods: byDay[day] ?? [unset(1), unset(2)] }));

const OVER = 'starts after it stops: runs over midnight';
const calendar1 = {
  calendar: 1,
  nv: 15,
  days: days({
    1: [
      period(
        1,
        '22:00',
        '6:00',
        [
          [0, 360],
          [1320, 1440],
        ],
        { overMidnight: true, note: OVER },
      ),
      unset(2),
    ],
    5: [unset(1), period(2, '12:00', '13:30', [[720, 810]])],
  }),
  holiday: { start: '8:00', stop: '12:00', set: true, bars: [[480, 720]], note: '', active: false },
};
const calendar2 = { calendar: 2, nv: 17, days: days({}), holiday: { set: false, bars: [], note: '' } };
const week = { clock: '2026-12-16T15:00:00', weekday: 3, minute: 900, calendars: [calendar1, calendar2] };

test("a calendar's bars stand on their day's row, over midnight marked, the holiday idle while off", () => {
  const bar = (row, day, p, from, to, over, idle, title) => ({
    row,
    day,
    period: p,
    from,
    to,
    over,
    idle,
    title,
  });
  assert.deepEqual(calendarBars(calendar1), [
    bar(0, 1, 1, 0, 360, true, false, `Period 1: 22:00–6:00, 0:00 to 6:00. ${OVER}`),
    bar(0, 1, 1, 1320, 1440, true, false, `Period 1: 22:00–6:00, 22:00 to 24:00. ${OVER}`),
    bar(4, 5, 2, 720, 810, false, false, 'Period 2: 12:00–13:30, 12:00 to 13:30'),
    bar(7, 'holiday', 'holiday', 480, 720, false, true, 'Holiday: 8:00–12:00, 8:00 to 12:00'),
  ]);
  const on = { ...calendar1, holiday: { ...calendar1.holiday, active: true } };
  assert.equal(calendarBars(on).at(-1).idle, false);
  assert.deepEqual(calendarBars(calendar2), []);
});

test("a calendar's scale spans the day between the labels and the margin, the holiday row set apart", () => {
  const s = calendarScale(calendar1, 560);
  assert.deepEqual([s.x(0), s.x(720), s.x(1440)], [92, 92 + 229, 550]);
  assert.deepEqual([s.rowY(0), s.rowY(1), s.rowY(6), s.rowY(7)], [16, 35, 130, 155]);
  assert.equal(s.holidayRow, 7);
  assert.equal(s.height, 16 + 8 * 19 + 6);
});

test("the node's clock is marked on its day's row", () => {
  assert.deepEqual(nowMark(calendar1, week), { row: 2, minute: 900 });
  assert.equal(nowMark(calendar1, { ...week, weekday: 9 }), null);
  assert.equal(nowMark(calendar1, { ...week, minute: undefined }), null);
});

test("the host's notes are listed by calendar, day and period", () => {
  const holidayNote = {
    ...calendar2,
    holiday: { start: '0:00', stop: '0:00', set: true, bars: [], note: 'never on' },
  };
  assert.deepEqual(weekNotes({ ...week, calendars: [calendar1, holidayNote] }), [
    `Calendar 1, Monday, Period 1 (22:00–6:00): ${OVER}`,
    'Calendar 2, holiday (0:00–0:00): never on',
  ]);
});

test('a write redraws the week when it is of an NV the host names for a calendar', () => {
  assert.deepEqual(calendarNvs(week), [15, 17]);
  for (const [w, nv, redraw] of [
    [week, 15, true],
    [week, 17, true],
    [week, 52, false],
    [week, 19, false],
    // The NVs are the host's to name, not the page's.
    [
      {
        ...week,
        calendars: [
          { ...calendar1, nv: 21 },
          { ...calendar2, nv: 23 },
        ],
      },
      23,
      true,
    ],
    [
      {
        ...week,
        calendars: [
          { ...calendar1, nv: 21 },
          { ...calendar2, nv: 23 },
        ],
      },
      15,
      false,
    ],
    // Before the host has sent a week, any write may change it.
    [undefined, 52, true],
  ]) {
    assert.equal(writesCalendar(w, nv), redraw, `NV ${nv}`);
  }
});
