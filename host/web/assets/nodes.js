// The node list: a row per node with its state, its clock, its last write and the buttons that open its
// plug-in's windows and its trends.
//
// Only the rows in view are in the page: the list scrolls in #node-scroll, the space of the rows above and
// below the window is padding, and the window is the rows in sight plus some either side. So a list of
// ten thousand nodes costs about what a list of a hundred does. The filter goes over every node. Rows are
// kept by node and updated in place, so that a change of one node's state (a write, going offline) does
// not take a button from under the user's pointer, and a change of one node touches that node's row only.

import { nodeClockView } from './clock.js';
import { send } from './connection.js';
import { $, RESTARTED, banner, el, status } from './dom.js';
import { lastWriteText } from './format.js';
import { openNode, setNodes, site, updateNode } from './state.js';
import { updateActivity, updateTools } from './tools.js';
import { trendButtons, trendsNodesChanged } from './trends.js';

const OVERSCAN = 15; // rows drawn beyond each edge of the view
const rows = new Map(); // node id -> { tr, online, clock, last, box, why, buttons } of a row drawn
let shown = []; // the nodes that pass the filter, in order
let rowHeight = 70; // px; measured from the rows drawn
let drawQueued = false;

function nodeRow(n) {
  const tr = document.createElement('tr');
  tr.dataset.node = n.id;
  const cell = (cls) => {
    const td = document.createElement('td');
    if (cls) td.className = cls;
    tr.appendChild(td);
    return td;
  };
  const pick = cell('pick');
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.className = 'choose';
  box.dataset.node = n.id;
  box.setAttribute('aria-label', 'choose ' + n.name);
  box.checked = site.chosen.has(n.id);
  box.addEventListener('change', () => {
    if (box.checked) site.chosen.add(n.id);
    else site.chosen.delete(n.id);
    showChooseShown();
    updateTools();
  });
  pick.appendChild(box);
  cell().textContent = n.id;
  cell('name').textContent = n.name;
  cell().textContent = n.programId;
  const pic = cell();
  const picture = site.pictures[n.picture];
  if (picture) {
    const img = document.createElement('img');
    img.className = 'picture';
    img.dataset.node = n.id;
    img.alt = 'the control as it draws itself';
    img.src = picture;
    pic.appendChild(img);
  }
  const online = cell('online');
  const clock = nodeClockCell(cell('clock'));
  const last = cell('last-write');
  const td = cell();
  const buttons = [];
  let why = null;
  if (n.plugIn !== false) {
    for (const [cls, label, type] of [
      ['properties', 'Properties', 'properties'],
      ['about', 'About', 'about'],
    ]) {
      const b = document.createElement('button');
      b.className = cls;
      b.dataset.node = n.id;
      b.textContent = label;
      b.addEventListener('click', () => {
        status('');
        if ($('#banner').textContent === RESTARTED) banner('');
        send({ type, node: n.id });
      });
      td.appendChild(b);
      buttons.push(b);
    }
    why = document.createElement('span');
    why.className = 'why';
    td.appendChild(why);
  } else {
    td.className = 'problem';
    td.textContent = 'no plug-in: ' + (n.problem ?? '');
  }
  cell('trend').append(...trendButtons(n));
  const r = { tr, online, clock, last, box, why, buttons };
  showState(r, n);
  showSheetOpen(r, n.id, sheetOpenNote());
  return r;
}

// The parts of a row that follow the node's state.
function showState(r, n) {
  setText(r.online, n.online === false ? 'offline' : 'online');
  r.tr.classList.toggle('is-offline', n.online === false);
  const w = n.lastWrite;
  setText(r.last, lastWriteText(w));
  r.last.classList.toggle('failed', !!w && !w.ok);
  r.clock.offsets = n.clock || null;
  r.clock.online = n.online !== false;
  showNodeClock(r.clock);
}

// Draws the node list anew, as a snapshot or a new list of nodes gives it.
export function setNodeList(list) {
  setNodes(list);
  for (const r of rows.values()) r.tr.remove();
  rows.clear();
  if (site.chosen.size) {
    const ids = new Set(list.map((n) => n.id));
    for (const id of site.chosen) if (!ids.has(id)) site.chosen.delete(id);
  }
  // The rows in sight first, and nothing beyond them until that screen is drawn: the rest of the window
  // follows once the frame is out.
  filterNodes(0);
  requestAnimationFrame(() => setTimeout(() => drawWindow(), 0));
  updateSheetOpen();
  trendsNodesChanged();
}

// One node's changed fields: its row, if drawn, and what depends on that node.
export function nodeChanged(entry) {
  const n = updateNode(entry);
  if (!n) return;
  const r = rows.get(n.id);
  if (r) showState(r, n);
  // The filter matches the online state too.
  if (entry.online !== undefined && filterText()) filterNodes();
  if (entry.open !== undefined) updateSheetOpen();
  else if ((entry.writes !== undefined || entry.lastWrite !== undefined) && n === openNode())
    updateActivity();
  trendsNodesChanged();
}

// A node's clock against the PC clock (the plug-in's, which --pc-time may set apart from this machine's).
// The host says how far apart they are when that changes; the page ticks both itself. The texts sit in
// boxes of a fixed size, so that a tick lays out nothing around them.
function nodeClockCell(td) {
  const time = el('span', { className: 'node-clock' });
  const diff = el('span', { className: 'clock-diff' });
  const warn = el('span', {
    className: 'clock-warning',
    textContent: '⚠ clock off by more than a minute',
    hidden: true,
  });
  warn.setAttribute('role', 'status');
  td.append(time, diff, warn);
  return { td, time, diff, warn, offsets: null, online: true };
}

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function showNodeClock(c) {
  if (!c.offsets) {
    setText(c.time, '');
    setText(c.diff, '');
    c.warn.hidden = true;
    c.td.title = '';
    c.td.classList.remove('clock-off');
    return;
  }
  const v = nodeClockView(c.offsets, Date.now(), c.online, site.clock.speed !== 1 ? site.clock : null);
  setText(c.time, v.time);
  setText(c.diff, v.diff);
  if (c.td.title !== v.title) c.td.title = v.title;
  if (c.warn.hidden === v.off) c.warn.hidden = !v.off;
  c.td.classList.toggle('clock-off', v.off);
}

function filterText() {
  return $('#node-filter').value.trim().toLowerCase();
}

// The nodes that pass the filter, over the whole list; then the rows in view and overscan rows beyond.
function filterNodes(overscan = OVERSCAN) {
  const f = filterText();
  shown = f
    ? site.nodes.filter((n) =>
        `${n.id} ${n.name} ${n.programId} ${n.online === false ? 'offline' : 'online'}`
          .toLowerCase()
          .includes(f),
      )
    : site.nodes;
  showChooseShown();
  drawWindow(overscan);
}

// The box in the list's heading chooses every node the filter shows, or none of them; it is ticked when
// all of them are chosen, and half-ticked when some are.
function showChooseShown() {
  const box = $('#choose-shown');
  const chosen = shown.filter((n) => site.chosen.has(n.id)).length;
  box.checked = chosen > 0 && chosen === shown.length;
  box.indeterminate = chosen > 0 && chosen < shown.length;
}

function chooseShown(on) {
  for (const n of shown) {
    if (on) site.chosen.add(n.id);
    else site.chosen.delete(n.id);
    const r = rows.get(n.id);
    if (r) r.box.checked = on;
  }
  showChooseShown();
  updateTools();
}

// Draws the rows in view and overscan rows beyond each edge, reusing those already drawn, and pads for
// the rest.
function drawWindow(overscan = OVERSCAN) {
  drawQueued = false;
  const scroller = $('#node-scroll');
  const body = $('#nodes tbody');
  // Row i would be i rows below the table's head; the list is never taller than the window, so the
  // window's height bounds how many rows can be in sight.
  const top = Math.max(0, scroller.scrollTop - $('#nodes thead').offsetHeight);
  const from = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const to = Math.min(shown.length, Math.ceil((top + window.innerHeight) / rowHeight) + overscan);
  const wanted = new Set();
  for (let i = from; i < to; i++) wanted.add(shown[i].id);
  for (const [id, r] of rows) {
    if (!wanted.has(id)) {
      r.tr.remove();
      rows.delete(id);
    }
  }
  let before = body.firstChild;
  for (let i = from; i < to; i++) {
    const n = shown[i];
    let r = rows.get(n.id);
    if (!r) {
      r = nodeRow(n);
      rows.set(n.id, r);
    }
    if (r.tr !== before) body.insertBefore(r.tr, before);
    else before = before.nextSibling;
  }
  let first = -1; // the row at the top of the view, when the rows' height has changed
  if (to > from) {
    const measured = body.offsetHeight / (to - from);
    if (measured > 0 && Math.abs(measured - rowHeight) > 1) {
      first = top / rowHeight;
      rowHeight = measured;
    }
  }
  $('#nodes-above').style.height = `${Math.round(from * rowHeight)}px`;
  $('#nodes-below').style.height = `${Math.round((shown.length - to) * rowHeight)}px`;
  // Rows of another height (the page made narrower for the sheet, say): the row that was at the top of
  // the view stays there, and the rows in view are drawn for the new height.
  if (first > 0) {
    scroller.scrollTop = first * rowHeight + $('#nodes thead').offsetHeight;
    queueDraw();
  }
}

function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => drawWindow());
}

// One plug-in window at a time: while one is open, the buttons that open another are disabled, and the
// other nodes' rows say why.
function sheetOpenNote() {
  const open = openNode();
  return site.sheetOpen
    ? open
      ? `The sheet of "${open.name}" is open: one plug-in window at a time.`
      : 'A plug-in window is open: one at a time.'
    : '';
}

function showSheetOpen(r, id, why) {
  for (const b of r.buttons) {
    b.disabled = site.sheetOpen;
    b.title = why;
  }
  const open = openNode();
  if (r.why) r.why.textContent = site.sheetOpen && open && open.id !== id ? why : '';
}

export function updateSheetOpen() {
  const why = sheetOpenNote();
  for (const [id, r] of rows) showSheetOpen(r, id, why);
  updateNote();
  updateActivity();
  updateTools();
}

// Says so when the property sheet is open in more than one browser.
export function updateNote() {
  const note = $('#shared-note');
  const shared = site.clients > 1 && site.sheetOpen;
  note.hidden = !shared;
  note.textContent = shared
    ? 'The property sheet is open in more than one window: what is done in one shows in the others.'
    : '';
}

// The drawn rows' clocks tick once a second, at the second, in an animation frame.
function tickClocks() {
  for (const r of rows.values()) if (r.clock.offsets) showNodeClock(r.clock);
  setTimeout(() => requestAnimationFrame(tickClocks), 1000 - (Date.now() % 1000));
}

export function setUpNodes() {
  $('#node-filter').addEventListener('input', () => {
    $('#node-scroll').scrollTop = 0;
    filterNodes();
  });
  $('#choose-shown').addEventListener('change', (e) => chooseShown(e.target.checked));
  $('#node-scroll').addEventListener('scroll', queueDraw, { passive: true });
  window.addEventListener('resize', queueDraw);
  tickClocks();
}
