// The node list: a row per node with its state, its clock, its last write and the buttons that open its
// plug-in's windows and its trends.
//
// Rows are kept by node and updated in place, so that a change of one node's state (a write, going
// offline) does not take a button from under the user's pointer.

import { nodeClockView } from './clock.js';
import { send } from './connection.js';
import { $, RESTARTED, banner, el, status } from './dom.js';
import { lastWriteText } from './format.js';
import { openNode, site } from './state.js';
import { updateActivity, updateTools } from './tools.js';
import { trendButtons, trendsNodesChanged } from './trends.js';

const rows = new Map(); // node id -> { tr, online, clock, last, box, and what the row was made from }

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
  box.addEventListener('change', () => {
    if (box.checked) site.chosen.add(n.id);
    else site.chosen.delete(n.id);
    updateTools();
  });
  pick.appendChild(box);
  cell().textContent = n.id;
  cell('name').textContent = n.name;
  cell().textContent = n.programId;
  const pic = cell();
  if (n.picture) {
    const img = document.createElement('img');
    img.className = 'picture';
    img.dataset.node = n.id;
    img.alt = 'the control as it draws itself';
    img.src = n.picture;
    pic.appendChild(img);
  }
  const online = cell('online');
  const clock = nodeClockCell(cell('clock'));
  const last = cell('last-write');
  const td = cell();
  if (n.plugIn) {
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
    }
    const why = document.createElement('span');
    why.className = 'why';
    td.appendChild(why);
  } else {
    td.className = 'problem';
    td.textContent = 'no plug-in: ' + n.problem;
  }
  cell('trend').append(...trendButtons(n));
  return { tr, online, clock, last, box };
}

// Draws the node list as the host last told it.
export function renderNodes() {
  const body = $('#nodes tbody');
  const ids = new Set(site.nodes.map((n) => n.id));
  for (const [id, r] of rows) {
    if (!ids.has(id)) {
      r.tr.remove();
      rows.delete(id);
      site.chosen.delete(id);
    }
  }
  for (const n of site.nodes) {
    let r = rows.get(n.id);
    if (!r || r.name !== n.name || r.picture !== n.picture || r.plugIn !== n.plugIn) {
      const made = nodeRow(n);
      if (r) r.tr.replaceWith(made.tr);
      else body.appendChild(made.tr);
      r = Object.assign(made, { name: n.name, picture: n.picture, plugIn: n.plugIn });
      rows.set(n.id, r);
    }
    r.box.checked = site.chosen.has(n.id);
    r.online.textContent = n.online === false ? 'offline' : 'online';
    r.tr.classList.toggle('is-offline', n.online === false);
    const w = n.lastWrite;
    r.last.textContent = lastWriteText(w);
    r.last.classList.toggle('failed', !!w && !w.ok);
    r.clock.offsets = n.clock || null;
    showNodeClock(r.clock);
  }
  filterNodes();
  updateSheetOpen();
  updateTools();
  trendsNodesChanged();
}

// A node's clock against the PC clock (the plug-in's, which --pc-time may set apart from this machine's).
// The host says how far apart they are when that changes; the page ticks both itself.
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
  return { td, time, diff, warn, offsets: null };
}

function showNodeClock(c) {
  if (!c.offsets) {
    c.time.textContent = '';
    c.diff.textContent = '';
    c.warn.hidden = true;
    c.td.title = '';
    return;
  }
  const v = nodeClockView(c.offsets, Date.now());
  c.time.textContent = v.time;
  c.diff.textContent = v.diff;
  c.td.title = v.title;
  c.warn.hidden = !v.off;
  c.td.classList.toggle('clock-off', v.off);
}

function filterNodes() {
  const f = $('#node-filter').value.trim().toLowerCase();
  for (const n of site.nodes) {
    const r = rows.get(n.id);
    if (r) {
      r.tr.hidden =
        !!f &&
        !`${n.id} ${n.name} ${n.programId} ${n.online === false ? 'offline' : 'online'}`
          .toLowerCase()
          .includes(f);
    }
  }
}

// One plug-in window at a time: while one is open, the buttons that open another are disabled, and the
// other nodes' rows say why.
export function updateSheetOpen() {
  const open = openNode();
  const why = site.sheetOpen
    ? open
      ? `The sheet of "${open.name}" is open: one plug-in window at a time.`
      : 'A plug-in window is open: one at a time.'
    : '';
  document.querySelectorAll('#nodes button.properties, #nodes button.about').forEach((b) => {
    b.disabled = site.sheetOpen;
    b.title = why;
  });
  document.querySelectorAll('#nodes span.why').forEach((s) => {
    s.textContent =
      site.sheetOpen && open && String(open.id) !== s.parentElement.parentElement.dataset.node ? why : '';
  });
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

export function setUpNodes() {
  $('#node-filter').addEventListener('input', filterNodes);
  setInterval(() => {
    for (const r of rows.values()) if (r.clock.offsets) showNodeClock(r.clock);
  }, 1000);
}
