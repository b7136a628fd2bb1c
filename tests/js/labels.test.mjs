// Which static texts name a control without a caption, from its dialog's layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { labelControls } from '../../host/web/assets/labels.js';

let next = 1;
const win = (kind, text, rect) => ({ hwnd: next++, kind, text, rect });
const names = (siblings) => {
  const text = new Map(siblings.map((w) => [w.hwnd, w.text.trim()]));
  const out = {};
  for (const [hwnd, parts] of labelControls(siblings)) out[hwnd] = parts.map((h) => text.get(h)).join(' ');
  return out;
};

test('a grid of fields is named by its row, its group box and its column', () => {
  const group = win('groupbox', 'Period 1', [66, 12, 77, 115]);
  const start = win('static', 'Start ', [75, 23, 18, 8]);
  const stop = win('static', 'Stop ', [110, 23, 18, 8]);
  const monday = win('static', 'Monday', [22, 31, 42, 8]);
  const tuesday = win('static', 'Tuesday', [22, 45, 42, 8]);
  // The labels come first and the fields after, as in the calendar's template.
  const fields = [
    win('edit', '', [71, 31, 30, 12]),
    win('edit', '', [106, 31, 30, 12]),
    win('edit', '', [71, 45, 30, 12]),
    win('edit', '', [106, 45, 30, 12]),
  ];
  // A field of another shape further right on Monday's line has labels of its own.
  const dateLabel = win('static', 'Date', [252, 23, 16, 8]);
  const date = win('edit', '', [238, 34, 42, 14]);
  const got = names([group, start, stop, monday, tuesday, ...fields, dateLabel, date]);
  assert.deepEqual(
    fields.map((f) => got[f.hwnd]),
    ['Monday Period 1 Start', 'Monday Period 1 Stop', 'Tuesday Period 1 Start', 'Tuesday Period 1 Stop'],
  );
  assert.equal(got[date.hwnd], 'Date');
});

test('units, labels across a group box and captions beside option buttons', () => {
  const cases = [
    {
      what: 'a unit right after a field does not name the field after it',
      windows: [
        win('static', 'Value', [14, 35, 21, 8]),
        win('edit', '', [37, 33, 34, 13]),
        win('static', '%', [73, 35, 8, 8]),
        win('edit', '', [109, 34, 34, 13]),
      ],
      want: { 1: 'Value', 3: undefined },
    },
    {
      what: 'a label between two fields of one line names the second',
      windows: [
        win('static', 'Date', [39, 19, 16, 8]),
        win('edit', '', [63, 17, 46, 14]),
        win('static', 'Time', [112, 19, 16, 8]),
        win('edit', '', [137, 17, 40, 14]),
      ],
      want: { 1: 'Date', 3: 'Time' },
    },
    {
      what: 'a label inside another captioned group box names nothing outside it',
      windows: [
        win('groupbox', 'Humidity', [7, 7, 98, 186]),
        win('static', 'Humidity', [18, 23, 28, 8]),
        win('groupbox', 'Actual temperature', [136, 7, 71, 65]),
        win('edit', '', [152, 18, 37, 12]),
      ],
      want: { 3: 'Actual temperature' },
    },
    {
      what: 'an option button without a caption is named by the text beside it',
      windows: [win('radio', '', [178, 26, 11, 8]), win('static', 'Output on at low lux', [195, 25, 82, 26])],
      want: { 0: 'Output on at low lux' },
    },
  ];
  for (const c of cases) {
    const got = names(c.windows);
    for (const [i, name] of Object.entries(c.want)) assert.equal(got[c.windows[i].hwnd], name, c.what);
  }
});

test('option buttons that would share a name are told apart by their column headings', () => {
  const windows = [
    win('static', 'Set', [91, 13, 42, 8]),
    win('static', 'UnSet', [174, 13, 54, 8]),
    win('static', 'Calender', [9, 31, 29, 8]),
    win('static', 'Standby', [76, 27, 27, 8]),
    win('static', 'Standby', [168, 27, 27, 8]),
    // Captions that do not show beside a 9-unit button, as the template gives them.
    win('radio', 'cfg_high_B0_1', [85, 37, 9, 8]),
    win('radio', 'cfg_low_B0_1', [177, 37, 9, 8]),
  ];
  const got = names(windows);
  assert.equal(got[windows[5].hwnd], 'Calender Set Standby');
  assert.equal(got[windows[6].hwnd], 'Calender UnSet Standby');
});
