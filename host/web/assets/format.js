// Texts the page shows for what the host sends: times, intervals, values in their units, a node's last
// write and the site tools' results. Pure functions, tested without a browser.

export const pad2 = (n) => String(n).padStart(2, '0');

// The page writes every time one way, "2026-12-16 03:04:05", in local time (the site's, as the host's
// machine and the charts have it): the date, the time of day, or both.
export function fmtDate(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

// A time of day: "03:04:05".
export function fmtTime(ms) {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

// A time stamp: "2026-12-16 03:04:05".
export const fmtStamp = (ms) => `${fmtDate(ms)} ${fmtTime(ms)}`;

// The labels of the charts' time axis, in the same words: the time of day ("08:30", with seconds when the
// ticks are less than a minute apart) and the date under the first and under each that begins a new day;
// ticks a day or more apart are dates alone. incr is the ticks' spacing (ms).
export function timeAxisLabels(splits, incr) {
  let day = null;
  return splits.map((v) => {
    const date = fmtDate(v);
    if (incr >= 86400e3) return date;
    const time = incr < 60e3 ? fmtTime(v) : fmtTime(v).slice(0, 5);
    const label = date === day ? time : `${time}\n${date}`;
    day = date;
    return label;
  });
}

// A datetime-local input's value as a time stamp (ms), or null when it is empty or not a time.
export function inputTime(value) {
  if (!value) return null;
  const ms = new Date(value).getTime();
  return Number.isFinite(ms) ? ms : null;
}

// A sampling interval (ms): "10 s", "2.5 s", "5 min".
export function fmtInterval(ms) {
  return ms >= 60e3 && ms % 60e3 === 0 ? `${ms / 60e3} min` : `${+(ms / 1000).toFixed(3)} s`;
}

// The note for sampling that falls behind its interval (the activity's "sampling"), or '' when it keeps up:
// "Sampling falls behind: a round of 51 nodes takes 18.2 s against an interval of 10 s".
export function samplingNote(s) {
  if (!s || !s.behind) return '';
  const nodes = `${s.nodes} node${s.nodes === 1 ? '' : 's'}`;
  return (
    `Sampling falls behind: a round of ${nodes} takes ${(s.span / 1000).toFixed(1)} s ` +
    `against an interval of ${fmtInterval(s.interval)}`
  );
}

// A chart's value formatter: "21.50 °C", or "–" where there is no value.
export const fmtNumber = (digits, unit) => (u, v) => (v == null ? '–' : `${v.toFixed(digits)} ${unit}`);

// Minutes of the day: "8:05".
export const hhmm = (m) => `${Math.floor(m / 60)}:${String(m % 60).padStart(2, '0')}`;

// A node's last write as its row in the node list tells it: what it did, in the strip's words, then when
// and by whom.
export function lastWriteText(w) {
  if (!w) return '';
  const what = w.ok && !w.change ? `NV ${w.nv} written, no value changed` : writeOutcome(w);
  return `${what}, ${fmtStamp(w.time)} (${w.who})`;
}

// What a write did, as the "Last writes" strip beside the sheet tells it: the fields it changed, with
// their values ("Alarm setpoint 21.5 → 18.0 °C"), or that it was not written, and why when the host knows.
export function writeOutcome(w) {
  if (w.ok) return w.change || `NV ${w.nv}`;
  if (w.why) return `NV ${w.nv} failed: ${w.why}`;
  return `not written: the node refused NV ${w.nv}${w.change ? ` (${w.change})` : ''}`;
}

// A line of the strip: the write's time and what it did.
export const writeLine = (w) => `${fmtTime(w.time)} ${writeOutcome(w)}`;

// ---- the site tools' results -----------------------------------------------------------------------------

// The verdict on a restored node.
export function verdictOf(r) {
  if (r.success) return 'written and verified';
  if (r.cancelled) return 'cancelled';
  return r.reason ?? 'failed';
}

// A node of an apply job while it runs: its state, or once done its result.
export function jobNodeState(n) {
  return n.state === 'done' ? (n.result ?? (n.success ? 'verified' : 'failed')) : n.state;
}

// How far a node of an apply job got: "3 of 6 NVs".
export const nvCount = (n) => `${n.done} of ${n.total} NVs`;

// A node of an apply job in its panel: "Room 2: 3 of 6 NVs, running", or once done its result.
export const jobNodeLine = (n) => `${n.name}: ${nvCount(n)}, ${jobNodeState(n)}`;

// A node of a finished apply job: a node none of whose NVs was tried was not done.
export function jobNodeVerdict(n) {
  if (n.success) return 'written and verified';
  return (
    n.result ??
    ((n.nvs || []).some((x) => x.result !== 'not written' && x.result !== 'written and verified')
      ? 'failed'
      : 'not done')
  );
}

// What a finished apply job says.
export function jobSummary(r) {
  const skipped = r.skipped ? `, ${r.skipped} skipped: their sheets were open` : '';
  const waiting = r.nodes.filter((n) => n.result === 'not started').length;
  const notStarted = waiting ? `, ${waiting} not started` : '';
  return r.success
    ? `Applied to ${r.verified} nodes: every NV written and verified.`
    : `The job did not succeed${r.cancelled ? ' (cancelled)' : ''}: ${r.verified} verified, ${r.nodes.length - r.verified - (r.skipped || 0) - waiting} not${skipped}${notStarted}.`;
}

// What a sync of the chosen nodes' clocks did, in a line.
export function syncSummary(r) {
  const n = (k) => `${k} node${k === 1 ? '' : 's'}`;
  return r.failed === 0
    ? `Set the clocks of ${n(r.set)} to the PC clock.`
    : `Set the clocks of ${n(r.set)} to the PC clock; ${n(r.failed)} not: ${r.nodes
        .filter((x) => !x.ok)
        .map((x) => `"${x.name}" (${x.result})`)
        .join(', ')}.`;
}

// An NV's bytes as hex pairs, each marked when its index is among the differing ones.
export function hexBytes(hex, differing) {
  const out = [];
  for (let i = 0; i < hex.length; i += 2)
    out.push({ text: hex.slice(i, i + 2), differs: differing.includes(i / 2) });
  return out;
}
