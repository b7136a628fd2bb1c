// The commissioning report's page (report.html?nodes=1,2): what the chosen nodes hold, drawn from
// GET /api/report, to print on A4 or to download as the same report's CSV.

import { CLOCK_WARN_S, fmtClockDiff } from './clock.js';
import { api, apiWithHeaders } from './connection.js';
import { $, download, el } from './dom.js';
import {
  DAY_NAMES,
  fieldsBySection,
  historyText,
  hourCells,
  MATRICES,
  matrixOf,
  periodText,
  seriesSummary,
  sparkline,
  utc,
} from './report-data.js';

const SVG = 'http://www.w3.org/2000/svg';
const SPARK_W = 280;
const SPARK_H = 40;

function svg(tag, attrs = {}) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

function row(cells, tag = 'td') {
  return el('tr', {}, ...cells.map((c) => (c instanceof Node ? c : el(tag, { textContent: c }))));
}

// A calendar as its week: a row a day, Monday first, with both periods in words and the 24 hours shaded
// where they run; the holiday period below.
function weekTable(node, calendar) {
  const nv = calendar.nv;
  const t = el('table', { className: 'week' });
  t.dataset.calendar = calendar.calendar;
  t.append(el('caption', { textContent: `Calendar ${calendar.calendar} (now ${calendar.statusText})` }));
  const labels = el('span', { className: 'hour-labels' });
  for (const h of [0, 6, 12, 18, 24]) labels.append(el('span', { textContent: String(h) }));
  const hours = el('th', { className: 'hours', colSpan: 24 }, labels);
  hours.setAttribute('aria-hidden', 'true');
  t.append(
    el(
      'thead',
      {},
      row([
        el('th', { textContent: 'Day' }),
        el('th', { textContent: 'Period 1' }),
        el('th', { textContent: 'Period 2' }),
        hours,
      ]),
    ),
  );
  const body = el('tbody');
  for (const day of calendar.days) {
    const name = DAY_NAMES[day.day];
    const tr = row([el('th', { textContent: name, scope: 'row' })]);
    tr.dataset.day = day.day;
    for (const p of day.periods)
      tr.append(el('td', { className: 'period', textContent: periodText(node, nv, name, p.period, p.note) }));
    for (const cell of hourCells(day)) {
      const td = el('td', { className: cell ? `h ${cell}` : 'h' });
      td.setAttribute('aria-hidden', 'true');
      tr.append(td);
    }
    body.append(tr);
  }
  const start = node.settings.find((s) => s.nv === nv)?.fields.find((f) => f.name === 'Holiday start');
  const stop = node.settings.find((s) => s.nv === nv)?.fields.find((f) => f.name === 'Holiday stop');
  if (start && stop) {
    const note = calendar.holiday.note ? ` (${calendar.holiday.note})` : '';
    const holiday = el('td', {
      className: 'period',
      colSpan: 26,
      textContent: `${start.value}–${stop.value}${note}`,
    });
    body.append(row([el('th', { textContent: 'Holiday', scope: 'row' }), holiday]));
  }
  t.append(body);
  return t;
}

function fieldTable(section, fields) {
  const t = el('table', { className: 'fields' });
  t.dataset.section = section;
  t.append(el('caption', { textContent: section }));
  t.append(el('thead', {}, row(['Field', 'Value', 'Bytes'], 'th')));
  const body = el('tbody');
  for (const f of fields) {
    const tr = row([f.name, f.value, el('td', { className: 'hex', textContent: f.hex })]);
    tr.dataset.nv = f.nv;
    body.append(tr);
  }
  t.append(body);
  return t;
}

// A section whose fields are a matrix: a row of each source or flag, a column of each of its fields.
function matrixTable(section, fields, { split, byteColumns }) {
  const m = matrixOf(fields, split);
  const t = el('table', { className: 'fields matrix' });
  t.dataset.section = section;
  t.append(el('caption', { textContent: section }));
  const hex = (f) => el('span', { className: 'hex', textContent: f.hex });
  const head = row([el('td')]);
  for (const c of m.columns) {
    const th = el('th', { textContent: c, scope: 'col' });
    const first = m.rows.map((r) => m.cell(r, c)).find(Boolean);
    if (byteColumns && first) th.append(' ', hex(first));
    head.append(th);
  }
  t.append(el('thead', {}, head));
  const body = el('tbody');
  for (const r of m.rows) {
    const tr = row([el('th', { textContent: r, scope: 'row' })]);
    for (const c of m.columns) {
      const f = m.cell(r, c);
      const td = el('td');
      if (f) {
        td.append(f.value);
        if (!byteColumns) td.append(' ', hex(f));
        td.dataset.nv = f.nv;
      }
      tr.append(td);
    }
    body.append(tr);
  }
  t.append(body);
  return t;
}

function historyTable(node) {
  const t = el('table', { className: 'history' });
  t.append(el('caption', { textContent: 'When each setting was last written and read back' }));
  t.append(
    el('thead', {}, row(['NV', 'Name', 'Last written', 'Read back with that value', 'Holds it'], 'th')),
  );
  const body = el('tbody');
  for (const s of node.settings) {
    const h = historyText(s);
    const tr = row([
      String(s.nv),
      s.name,
      h.written,
      h.verified,
      el('td', { className: s.holds === false ? 'no' : '', textContent: h.holds }),
    ]);
    tr.dataset.nv = s.nv;
    body.append(tr);
  }
  t.append(body);
  return t;
}

function spark(series, from, to) {
  const summary = seriesSummary(series);
  const fig = el('figure', { className: 'spark' });
  fig.dataset.series = series.column;
  const caption = el('figcaption', { textContent: `${series.label}: ${summary}` });
  const s = svg('svg', {
    width: SPARK_W,
    height: SPARK_H,
    viewBox: `0 0 ${SPARK_W} ${SPARK_H}`,
    'aria-hidden': 'true',
  });
  const line = sparkline(series.hours, from, to, SPARK_W, SPARK_H);
  if (line) {
    s.append(svg('polygon', { class: 'band', points: line.band }));
    s.append(svg('path', { class: 'mean', d: line.line }));
  }
  fig.append(caption, s);
  return fig;
}

function nodeSection(node) {
  const sec = el('section', { className: 'node-report' });
  sec.dataset.node = node.node;
  const heading = el('h2', { textContent: `${node.name} (node ${node.node})`, id: `node-${node.node}` });
  sec.setAttribute('aria-labelledby', heading.id);
  const c = node.clock;
  const off = Math.abs(c.offset) > CLOCK_WARN_S;
  const clock = el('p', {
    className: off ? 'clock no' : 'clock',
    textContent: `Node clock ${c.node}: ${fmtClockDiff(c.offset)} against the PC clock${off ? ', more than a minute off' : ''}.`,
  });
  sec.append(
    heading,
    el('p', { textContent: `Program ID ${node.programId}.` }),
    clock,
    el('h3', { textContent: 'Calendars' }),
  );
  for (const cal of node.week.calendars) sec.append(weekTable(node, cal));
  sec.append(el('h3', { textContent: 'Settings' }));
  for (const [section, fields] of fieldsBySection(node)) {
    const matrix = MATRICES[section];
    sec.append(matrix ? matrixTable(section, fields, matrix) : fieldTable(section, fields));
  }
  sec.append(el('h3', { textContent: 'History' }), historyTable(node));
  sec.append(el('h3', { textContent: 'The last day, hour by hour' }));
  const sparks = el('div', { className: 'sparks' });
  for (const series of node.trend.series) sparks.append(spark(series, node.trend.from, node.trend.to));
  sec.append(sparks);
  return sec;
}

async function show() {
  const nodes = new URLSearchParams(location.search).get('nodes') || '';
  const status = $('#report-status');
  const main = $('#report');
  // Node ids, one comma apart, go into the API's query as they are.
  if (!/^\d+(,\d+)*$/.test(nodes)) {
    status.textContent = nodes
      ? `"${nodes}" names no nodes: the report takes node ids, one comma apart, such as ?nodes=1,2.`
      : 'No nodes chosen: choose them in the node list, then follow its "Report" link.';
    main.setAttribute('aria-busy', 'false');
    return;
  }
  const query = `/api/report?nodes=${nodes}`;
  try {
    const report = await api('GET', query);
    status.textContent = `Of ${report.nodes.length} node${report.nodes.length === 1 ? '' : 's'}, at ${utc(report.time)} (the site's time).`;
    for (const node of report.nodes) main.append(nodeSection(node));
    $('#report-print').disabled = false;
    $('#report-csv').disabled = false;
  } catch (e) {
    status.textContent = `The report could not be made: ${e.message}`;
    status.className = 'error';
  }
  main.setAttribute('aria-busy', 'false');
  $('#report-print').addEventListener('click', () => window.print());
  $('#report-csv').addEventListener('click', async () => {
    try {
      const { data } = await apiWithHeaders('GET', `${query}&format=csv`);
      download('report.csv', data, 'text/csv');
    } catch (e) {
      status.textContent = `The CSV could not be made: ${e.message}`;
    }
  });
}

show();
