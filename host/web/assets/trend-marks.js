// The marks on the trends' time axis: the writes to a node and its alarms going on or off, from the audit
// log (GET /api/log), each at the site time the host logged it with. Pure functions, tested without a
// browser; trends.js fetches the entries and draws the marks.

// The most marks a node keeps: the newest, as the log answers a page of them.
export const MARKS_PER_NODE = 500;

// The queries of a node's marks in the site-time range [from, to] (to null: up to now): its writes (by
// anyone: the sheet, the API, an apply, a restore) and its alarm changes (logged by the sampling as who
// "alarm"), each newer than the entry id of after that is its own when given (0: all). Each query keeps its
// own: the two are answered at different moments, and an entry of one logged between them has an id below
// the newest the other answered.
export function markQueries(node, from, to, after = [0, 0]) {
  const range = `&siteFrom=${Math.floor(from)}` + (to == null ? '' : `&siteTo=${Math.ceil(to)}`);
  return [`op=write`, `who=alarm`].map(
    (kind, i) =>
      `/api/log?node=${node}&${kind}${range}${after[i] ? `&after=${after[i]}` : ''}&limit=${MARKS_PER_NODE}`,
  );
}

// What an entry says on its mark: "Alarm setpoint 22.0 → 18.0 °C by anna"; an alarm says what it did
// ("High temperature alarm Off → On"); a write the node refused says so.
export function markLabel(e) {
  const what = e.brief || e.change || `NV ${e.nv}`;
  if (e.who === 'alarm') return what;
  return `${what} by ${e.who}${e.ok ? '' : ' (failed: not written)'}`;
}

// The mark of an audit entry, or null for an entry that is none: one without a site time (made
// before the host kept it), a read other than an alarm's, a write that landed and changed nothing.
export function markOf(e) {
  if (e.site == null) return null;
  const alarm = e.who === 'alarm';
  if (!alarm && e.op !== 'write') return null;
  if (!alarm && e.ok && e.before != null && e.before === e.hex) return null;
  return {
    id: e.id,
    node: e.node,
    time: e.site,
    kind: alarm ? 'alarm' : 'write',
    failed: !e.ok,
    label: markLabel(e),
    entry: e,
  };
}

// marks (by time, oldest first) with the marks of entries added, each entry once, at most
// MARKS_PER_NODE of the newest kept.
export function mergeMarks(marks, entries) {
  const have = new Set(marks.map((m) => m.id));
  const added = entries.map(markOf).filter((m) => m && !have.has(m.id));
  if (!added.length) return marks;
  const all = [...marks, ...added].sort((a, b) => a.time - b.time || a.id - b.id);
  return all.length > MARKS_PER_NODE ? all.slice(all.length - MARKS_PER_NODE) : all;
}

// The newest entry id of each query's answer (as markQueries orders them), from those seen before.
export const newestIds = (answers, seen = [0, 0]) =>
  answers.map((entries, i) => entries.reduce((n, e) => Math.max(n, e.id), seen[i]));

// What an entry of a mark is: "Write to NV 35", "Alarm change, NV 47".
export function entryTitle(m) {
  const nv = m.entry.nv;
  return m.kind === 'alarm' ? `Alarm change, NV ${nv}` : `Write to NV ${nv}${m.failed ? ', failed' : ''}`;
}

// The lines of an entry as its popup shows them: [term, value] pairs.
export function entryLines(e, stamp, nodeName) {
  const lines = [
    ['Site time', stamp(e.site)],
    ['Logged (PC time)', stamp(e.time)],
    ['Node', nodeName],
    ['Who', e.who],
    ['NV', String(e.nv)],
  ];
  if (e.before != null) lines.push(['Before', e.before || '(none)']);
  lines.push([e.op === 'write' ? 'Written' : 'Read', e.hex || '(none)']);
  lines.push(['Change', e.change || '–']);
  if (!e.ok) lines.push(['Result', `failed (${e.result})`]);
  return lines;
}
