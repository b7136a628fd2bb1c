// What the commissioning report draws, worked out from the host's report answer: the week table's hours,
// the settings by section, the history of each setting in words and the trends' sparklines. Pure, tested
// without a browser.

// The days as the node's records number them, Sunday 0; the host names fields with them.
export const DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

// The sections drawn as tables of fields, in their order; the calendars are drawn as their week.
export const FIELD_SECTIONS = ['Temperature and humidity', 'Output actions', 'Lux', 'Alarm flags'];

const MINUTES = 24 * 60;

// The 24 hours of one day of a calendar: 'on' for an hour its periods run all through, 'part' for one
// they run in part, '' for one they do not run in. The bars are the host's, minutes [from, to).
export function hourCells(day) {
  const runs = new Uint8Array(MINUTES);
  for (const p of day.periods) {
    for (const [from, to] of p.bars || []) runs.fill(1, Math.max(0, from), Math.min(MINUTES, to));
  }
  return Array.from({ length: 24 }, (_, h) => {
    let n = 0;
    for (let m = h * 60; m < h * 60 + 60; m++) n += runs[m];
    return n === 60 ? 'on' : n > 0 ? 'part' : '';
  });
}

// A field of a node's report by its name, of the NV given: { value, hex }, or undefined.
export function field(node, nv, name) {
  const s = node.settings.find((x) => x.nv === nv);
  return s && s.fields.find((f) => f.name === name);
}

// A period of a day as the week table says it: "8:00–16:00", or "not set"; with the host's note.
export function periodText(node, nv, dayName, period, note) {
  const start = field(node, nv, `${dayName}, Period ${period} start`);
  const stop = field(node, nv, `${dayName}, Period ${period} stop`);
  if (!start || !stop) return '';
  const text = start.hex === '00' && stop.hex === '00' ? 'not set' : `${start.value}–${stop.value}`;
  return note ? `${text} (${note})` : text;
}

// The fields of the node's settings in the sections drawn as tables: [[section, [{nv, name, value,
// hex}]]], in FIELD_SECTIONS order, sections without fields left out.
export function fieldsBySection(node) {
  const by = new Map(FIELD_SECTIONS.map((s) => [s, []]));
  for (const s of node.settings) {
    for (const f of s.fields) by.get(f.section)?.push({ nv: s.nv, name: f.name, value: f.value, hex: f.hex });
  }
  return [...by].filter(([, fields]) => fields.length > 0);
}

// The sections drawn as a matrix, and how a field's name splits into its row and its column: an output
// action is "Input 6, Enable value" (a source a row), an alarm flag "Set (tilkoblet), Calender" (a flag a
// row, the input's two states its columns). A flag is a bit of its column's byte: the byte is said once,
// in the column's heading, not beside each flag.
export const MATRICES = {
  'Output actions': {
    split: (name) => {
      const i = name.lastIndexOf(', ');
      return i < 0 ? [name, ''] : [name.slice(0, i), name.slice(i + 2)];
    },
    byteColumns: false,
  },
  'Alarm flags': {
    split: (name) => {
      const i = name.indexOf(', ');
      return i < 0 ? [name, ''] : [name.slice(i + 2), name.slice(0, i)];
    },
    byteColumns: true,
  },
};

// Fields as a matrix: its rows and columns in the order the fields first name them, and the field of a
// row and column.
export function matrixOf(fields, split) {
  const rows = [];
  const columns = [];
  const cells = new Map();
  for (const f of fields) {
    const [row, column] = split(f.name);
    if (!rows.includes(row)) rows.push(row);
    if (!columns.includes(column)) columns.push(column);
    cells.set(`${row}\n${column}`, f);
  }
  return { rows, columns, cell: (row, column) => cells.get(`${row}\n${column}`) };
}

// A time of the report, unambiguous on paper: "2027-01-04 08:00:00 UTC".
export function utc(ms) {
  return new Date(ms).toISOString().slice(0, 19).replace('T', ' ') + ' UTC';
}

// A setting's last write, the read that found its value again and whether the node holds it, in words.
export function historyText(setting) {
  const w = setting.written;
  const v = setting.verified;
  return {
    written: w ? `${utc(w.time)} by ${w.who}${w.ok ? '' : ' (failed)'}` : 'no write in the audit log',
    verified: v ? `${utc(v.time)} by ${v.who}` : w && w.ok ? 'not read back since' : '',
    holds: setting.holds === null ? '' : setting.holds ? 'yes' : 'no: the node holds another value',
  };
}

// A series' hours as a sparkline in a box of width × height: the path of the hourly means (each at the
// middle of its hour), the band between the hours' lowest and highest, and the range the box spans.
// Null when the series has no hour.
export function sparkline(hours, from, to, width, height) {
  if (!hours.length) return null;
  let lo = Math.min(...hours.map((h) => h.min));
  let hi = Math.max(...hours.map((h) => h.max));
  const flat = hi === lo;
  if (flat) {
    lo -= 1;
    hi += 1;
  }
  const span = Math.max(1, to - from);
  const x = (t) => ((Math.min(to, Math.max(from, t)) - from) / span) * width;
  const y = (v) => 1 + (1 - (v - lo) / (hi - lo)) * (height - 2);
  const at = (h) => x(h.from + 30 * 60 * 1000).toFixed(1);
  const line = hours.map((h, i) => `${i ? 'L' : 'M'}${at(h)},${y(h.mean).toFixed(1)}`).join('');
  const top = hours.map((h) => `${at(h)},${y(h.max).toFixed(1)}`);
  const bottom = hours.map((h) => `${at(h)},${y(h.min).toFixed(1)}`).reverse();
  return { line, band: [...top, ...bottom].join(' '), lo: flat ? lo + 1 : lo, hi: flat ? hi - 1 : hi };
}

// A series' last day in words: "lowest 20.5 °C, mean 21.03 °C, highest 22.1 °C over 24 hours".
export function seriesSummary(series) {
  const hours = series.hours;
  if (!hours.length) return 'no samples in the last day';
  const samples = hours.reduce((n, h) => n + h.samples, 0);
  const mean = hours.reduce((s, h) => s + h.mean * h.samples, 0) / samples;
  const step = series.unit === 'lx' ? 1 : 100;
  const u = ` ${series.unit}`;
  const lo = Math.min(...hours.map((h) => h.min));
  const hi = Math.max(...hours.map((h) => h.max));
  return `lowest ${lo}${u}, mean ${Math.round(mean * step) / step}${u}, highest ${hi}${u} over ${hours.length} hour${hours.length === 1 ? '' : 's'}`;
}
