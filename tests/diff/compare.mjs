// What the differential harness compares, apart from running the two sides: the sessions' steps, the
// container's dump, and the differences of two states. harness.mjs runs the sides; README.md says more.
import { known } from './known.mjs';

// The controls that show what the node or the PC measures now, refreshed by the pages' timers: their
// texts are compared with the digits left out, since the two sides read them at different moments.
const LIVE_CONTROLS = new Set([
  ...['201', '202'].flatMap((t) => [`${t}:326`, `${t}:333`, `${t}:334`]),
  '203:331',
  '203:332',
  '203:333',
  '203:334',
  '204:201',
  '204:205',
  '204:210',
  '204:333',
  '204:334',
  '208:206',
  '208:207',
  '208:208',
]);
// The NVs that the node computes (its clock, calendar states, measured values): the timers read them
// as often as time passes, so their reads are left out of the calls compared.
const LIVE_NVS = new Set([13, 18, 19, 46, 47, 49, 50, 51, 52, 53, 54]);
// The clock that Sync sends (NV 4): its seconds are the moment each side pressed it.
const CLOCK_SET = 4;

// ---- sessions ------------------------------------------------------------------------------------------

// A session: its options (offer) and steps, each {line, words, rest, text}.
export function parseSession(text) {
  const session = { offer: 'both', latency: 0, steps: [] };
  text.split('\n').forEach((raw, i) => {
    const line = raw.replace(/\r$/, '');
    const words = line.trim().split(/\s+/);
    if (!words[0] || words[0].startsWith('#')) return;
    if (words[0] === 'offer') {
      session.offer = words[1];
      return;
    }
    if (words[0] === 'latency') {
      session.latency = Number(words[1]);
      return;
    }
    // "type ID TEXT": TEXT as it stands.
    const rest = words.length > 2 ? line.trim().replace(/^\S+\s+\S+\s/, '') : '';
    const typed = line.replace(/^\s*keys /, '');
    session.steps.push({ line: i + 1, words, rest, typed, text: line.trim() });
  });
  return session;
}

// The container's script lines of one step; the dump of the last one is the step's.
export function containerLines(step) {
  const [cmd, id] = step.words;
  switch (cmd) {
    case 'type':
      return [`focus ${id}`, 'key Home', 'key Shift+End', `keys ${step.rest}`];
    case 'select':
      return [`focus ${id}`, step.text];
    default:
      return [step.text];
  }
}

// The parts of a "once STEP | STEP ..." step, each {words, typed}.
export const partsOf = (step) =>
  step.text
    .replace(/^once /, '')
    .split(' | ')
    .map((part) => ({ words: part.trim().split(/\s+/), typed: part.replace(/^\s*keys /, '') }));

// The keys a step presses: a chord is one.
export const keysOf = (step) =>
  step.words[0] === 'once'
    ? partsOf(step).reduce((n, part) => n + keysOf(part), 0)
    : step.words[0] === 'key'
      ? 1
      : step.words[0] === 'keys'
        ? step.typed.length
        : 0;

export function emptyState() {
  return { focus: 'none', controls: {}, boxes: [], calls: [] };
}

// One line of the container's dump into the state.
export function readDumpLine(state, line) {
  let m;
  if ((m = /^focus (.*)$/.exec(line))) state.focus = m[1];
  else if (
    (m = /^ctl (\S+) (\S+) (enabled|disabled) check (-?\d+) sel (-?\d+) "(.*)"(?: caret (\d+) (\d+))?$/.exec(
      line,
    ))
  ) {
    const [, key, kind, enabled, check, sel, text, from, to] = m;
    state.controls[key] = {
      kind,
      enabled: enabled === 'enabled',
      check: Number(check),
      sel: Number(sel),
      text: kind === 'edit' || kind === 'combobox' ? text : shownCaption(text),
      ...(from !== undefined ? { caret: `${from} ${to}` } : {}),
    };
  } else if ((m = /^box "(.*)" "(.*)"((?: \S+)*)$/.exec(line)))
    state.boxes.push({ caption: m[1], text: m[2], buttons: m[3].trim().split(' ').map(shownCaption) });
  else if ((m = /^call (\S+) (\d+) (\d+) (-?\d+) ([0-9A-F]*)$/.exec(line)))
    state.calls.push({ op: m[1], index: Number(m[2]), len: Number(m[3]), result: Number(m[4]), hex: m[5] });
}

// A caption as it shows: "&Read" reads "Read", "&&" is one "&".
const shownCaption = (text) => text.replace(/&(.)/g, '$1').replace(/&$/, '');

// ---- comparing -----------------------------------------------------------------------------------------

// A live text's shape: its digits left out, and a state (an alarm, a calendar's period) named as one.
const liveShape = (text) =>
  text
    .replace(/\d/g, '#')
    .replace(/^(On|Off|Period# active|Holiday active|Holiday inactive|\?\?)$/, '(state)');

function comparable(state) {
  const controls = {};
  for (const [key, c] of Object.entries(state.controls)) {
    const shown = { ...c };
    if (LIVE_CONTROLS.has(key)) shown.text = liveShape(c.text);
    if (c.kind === 'static' || c.kind === 'groupbox' || c.kind === 'icon') delete shown.enabled;
    controls[key] = shown;
  }
  const calls = state.calls
    .filter((c) => !(c.op === 'read' && LIVE_NVS.has(c.index)))
    .map((c) => {
      const hex = c.op === 'write' && c.index === CLOCK_SET ? c.hex.slice(0, 12) + '##' : c.hex;
      return `${c.op} ${c.index} ${c.len} ${c.result} ${hex}`;
    });
  return { focus: state.focus, controls, boxes: state.boxes, calls };
}

const show = (v) => (v === undefined ? '(none)' : JSON.stringify(v));

// The differences of one step, each {what, win32, view}.
export function differences(win32, view) {
  const a = comparable(win32);
  const b = comparable(view);
  const out = [];
  // The keys a "key KEY until T:ID" step took: the way there, not only where it ended.
  if (win32.pressed !== view.pressed)
    out.push({ what: 'keys pressed', win32: show(win32.pressed), view: show(view.pressed) });
  if (a.focus !== b.focus) out.push({ what: 'focus', win32: a.focus, view: b.focus });
  for (const key of [...new Set([...Object.keys(a.controls), ...Object.keys(b.controls)])].sort()) {
    const x = a.controls[key];
    const y = b.controls[key];
    if (!x || !y) {
      out.push({ what: `control ${key}`, win32: show(x), view: show(y) });
      continue;
    }
    for (const field of ['kind', 'text', 'sel', 'check', 'enabled', 'caret'])
      if (x[field] !== y[field])
        out.push({ what: `control ${key} ${field}`, win32: show(x[field]), view: show(y[field]) });
  }
  if (JSON.stringify(a.boxes) !== JSON.stringify(b.boxes))
    out.push({ what: 'message box', win32: show(a.boxes), view: show(b.boxes) });
  const n = Math.max(a.calls.length, b.calls.length);
  for (let i = 0; i < n; i++) {
    if (a.calls[i] === b.calls[i]) continue;
    out.push({ what: `call ${i + 1}`, win32: a.calls[i] ?? '(none)', view: b.calls[i] ?? '(none)' });
    break;
  }
  return out;
}

// The known difference (of list, the known ones unless told) that explains d at a step of a session, if any.
export const explained = (name, step, d, list = known) =>
  list.find((k) => (!k.session || k.session === name) && k.step(step) && k.what.test(d.what) && k.matches(d));
