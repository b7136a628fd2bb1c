'use strict';
// The host page: the node list, and the plug-in's windows as the host's window model describes them.
// The server holds the truth; this page draws what it is told and sends the user's input back in order.
//
// Input never gets lost: each input carries a sequence number, and while a control has input that the
// host has not yet acknowledged, what the host says of that control's value is older than what the user
// sees, so the page keeps the user's value. Once the host has caught up, the host's value wins (that is
// how the plug-in's own changes after a Read or Write reach the screen).

const DU_X = 1.5, DU_Y = 1.625;                 // dialog units to pixels for MS Sans Serif 8
const TAB_Y = 4, TAB_HEIGHT = 28;              // the sheet's tab strip (two rows), in dialog units
const LOST = 'Connection to rx4host lost, reconnecting…';
const RESTARTED = 'rx4host was restarted: the property sheet was closed, and edits that were not written are gone.';

const els = new Map();      // hwnd -> element
const wins = new Map();     // hwnd -> window record
const kids = new Map();     // hwnd -> Set of child hwnds
const pending = new Map();  // hwnd -> the last input's sequence number, until the host acknowledges it
let nextSeq = 1;
let ws = null;
let sheetOpen = false;
let nodes = [];
let clients = 1;
let instance = null;        // the host run the page last saw
let retryDelay = 250;
let retryTimer = null;
let lastSent = 0;           // when the page last sent the host something
let lastHeard = 0;          // when it last heard from the host

const $ = (sel) => document.querySelector(sel);

function status(text) { $('#status').textContent = text; }

// The run's token: from the printed address once, then from this tab's session storage, so that the
// address bar (and anything it is copied into) no longer holds it.
const token = (() => {
  const params = new URLSearchParams(location.search);
  const given = params.get('token');
  if (given) {
    sessionStorage.setItem('rx4-token', given);
    params.delete('token');
    const rest = params.toString();
    history.replaceState(null, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
    return given;
  }
  return sessionStorage.getItem('rx4-token') || '';
})();

function send(msg) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  lastSent = Date.now();
  ws.send(JSON.stringify(msg));
}

// User input to a control whose value it sets: numbered, and remembered until acknowledged.
function sendInput(msg) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  msg.seq = nextSeq++;
  lastSent = Date.now();
  pending.set(msg.hwnd, msg.seq);
  ws.send(JSON.stringify(msg));
}

function place(el, r) {
  el.style.left = (r[0] * DU_X) + 'px';
  el.style.top = (r[1] * DU_Y) + 'px';
  el.style.width = (r[2] * DU_X) + 'px';
  el.style.height = (r[3] * DU_Y) + 'px';
}

// ---- banner and notes ------------------------------------------------------------------------------------

function banner(text) {
  const b = $('#banner');
  b.textContent = text;
  b.hidden = !text;
}

function updateNote() {
  const note = $('#shared-note');
  const shared = clients > 1 && sheetOpen;
  note.hidden = !shared;
  note.textContent = shared ? 'The property sheet is open in more than one window: what is done in one shows in the others.' : '';
}

// While a message box waits or the host is gone, nothing but the box can be used.
function updateInert() {
  const offline = document.body.classList.contains('offline');
  const boxOpen = $('#boxes').childElementCount > 0;
  for (const sel of ['header', 'main', '#trends', '#desktop']) $(sel).inert = offline || (boxOpen && sel !== 'header');
}

// ---- node list ---------------------------------------------------------------------------------------

// Rows are kept by node and updated in place, so that a change of one node's state (a write, going
// offline) does not take a button from under the user's pointer.
const rows = new Map();     // node id -> { tr, cells }
const chosen = new Set();   // node ids ticked for a job

function fmtTime(ms) {
  return new Date(ms).toLocaleTimeString();
}

function nodeRow(n) {
  const tr = document.createElement('tr');
  tr.dataset.node = n.id;
  const cell = (cls) => { const td = document.createElement('td'); if (cls) td.className = cls; tr.appendChild(td); return td; };
  const pick = cell('pick');
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.className = 'choose';
  box.dataset.node = n.id;
  box.setAttribute('aria-label', 'choose ' + n.name);
  box.addEventListener('change', () => { if (box.checked) chosen.add(n.id); else chosen.delete(n.id); updateTools(); });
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
    for (const [cls, label, type] of [['properties', 'Properties', 'properties'], ['about', 'About', 'about']]) {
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

function renderNodes() {
  const body = $('#nodes tbody');
  const ids = new Set(nodes.map((n) => n.id));
  for (const [id, r] of rows) if (!ids.has(id)) { r.tr.remove(); rows.delete(id); chosen.delete(id); }
  for (const n of nodes) {
    let r = rows.get(n.id);
    if (!r || r.name !== n.name || r.picture !== n.picture || r.plugIn !== n.plugIn) {
      const made = nodeRow(n);
      if (r) r.tr.replaceWith(made.tr); else body.appendChild(made.tr);
      r = Object.assign(made, { name: n.name, picture: n.picture, plugIn: n.plugIn });
      rows.set(n.id, r);
    }
    r.box.checked = chosen.has(n.id);
    r.online.textContent = n.online === false ? 'offline' : 'online';
    r.tr.classList.toggle('is-offline', n.online === false);
    const w = n.lastWrite;
    r.last.textContent = w ? `NV ${w.nv} ${w.ok ? 'ok' : 'failed'} ${fmtTime(w.time)} (${w.who})${w.why ? ': ' + w.why : ''}` : '';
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
const CLOCK_WARN_S = 60;

function nodeClockCell(td) {
  const time = el('span', { className: 'node-clock' });
  const diff = el('span', { className: 'clock-diff' });
  const warn = el('span', { className: 'clock-warning', textContent: '⚠ clock off by more than a minute', hidden: true });
  warn.setAttribute('role', 'status');
  td.append(time, diff, warn);
  return { td, time, diff, warn, offsets: null };
}

// "+4 s", "−1 min 05 s", "+2 h 03 min", "−3 d 04 h".
function fmtClockDiff(s) {
  const sign = s < 0 ? '−' : '+';
  const a = Math.abs(s);
  const p = (n) => String(n).padStart(2, '0');
  if (a < 60) return `${s === 0 ? '±' : sign}${a} s`;
  if (a < 3600) return `${sign}${Math.floor(a / 60)} min ${p(a % 60)} s`;
  if (a < 86400) return `${sign}${Math.floor(a / 3600)} h ${p(Math.floor(a / 60) % 60)} min`;
  return `${sign}${Math.floor(a / 86400)} d ${p(Math.floor(a / 3600) % 24)} h`;
}

function showNodeClock(c) {
  const o = c.offsets;
  if (!o) {
    c.time.textContent = '';
    c.diff.textContent = '';
    c.warn.hidden = true;
    c.td.title = '';
    return;
  }
  const pcNow = Date.now() + (o.pcOffset || 0) * 1000;
  const nodeNow = new Date(pcNow + o.offset * 1000);
  const sameDay = nodeNow.toDateString() === new Date(pcNow).toDateString();
  c.time.textContent = (sameDay ? '' : nodeNow.toLocaleDateString() + ' ') + nodeNow.toLocaleTimeString();
  c.diff.textContent = fmtClockDiff(o.offset);
  c.td.title = `The node's clock is ${fmtClockDiff(o.offset)} against the PC clock (${new Date(pcNow).toLocaleString()}).`;
  const off = Math.abs(o.offset) > CLOCK_WARN_S;
  c.warn.hidden = !off;
  c.td.classList.toggle('clock-off', off);
}

setInterval(() => { for (const r of rows.values()) if (r.clock.offsets) showNodeClock(r.clock); }, 1000);

function filterNodes() {
  const f = $('#node-filter').value.trim().toLowerCase();
  for (const n of nodes) {
    const r = rows.get(n.id);
    if (r) r.tr.hidden = !!f && !`${n.id} ${n.name} ${n.programId} ${n.online === false ? 'offline' : 'online'}`.toLowerCase().includes(f);
  }
}

function updateSheetOpen() {
  const open = nodes.find((n) => n.open);
  const why = sheetOpen
    ? (open ? `The sheet of "${open.name}" is open: one plug-in window at a time.` : 'A plug-in window is open: one at a time.')
    : '';
  document.querySelectorAll('#nodes button.properties, #nodes button.about').forEach((b) => {
    b.disabled = sheetOpen;
    b.title = why;
  });
  document.querySelectorAll('#nodes span.why').forEach((s) => {
    s.textContent = sheetOpen && open && String(open.id) !== s.parentElement.parentElement.dataset.node ? why : '';
  });
  updateNote();
  updateActivity();
  updateTools();
}

// ---- windows ---------------------------------------------------------------------------------------------

function container(hwnd) {
  const el = els.get(hwnd);
  if (!el) return null;
  return el.querySelector(':scope > .client') || el;
}

function create(w) {
  let el;
  switch (w.kind) {
    case 'dialog':
    case 'sheet': {
      el = document.createElement('div');
      el.className = 'frame';
      el.setAttribute('role', 'dialog');
      const bar = document.createElement('div');
      bar.className = 'titlebar';
      const cap = document.createElement('span');
      cap.className = 'caption';
      const close = document.createElement('button');
      close.className = 'close';
      close.setAttribute('aria-label', 'Close');
      close.textContent = '×';
      close.addEventListener('click', () => send({ type: 'close', hwnd: w.hwnd }));
      bar.append(cap, close);
      const client = document.createElement('div');
      client.className = 'client';
      client.dataset.template = w.kind === 'sheet' ? 'sheet' : String(w.template);
      if (w.kind === 'sheet') {
        const tabs = document.createElement('div');
        tabs.className = 'tabs';
        tabs.setAttribute('role', 'tablist');
        tabs.style.left = (4 * DU_X) + 'px';
        tabs.style.top = (TAB_Y * DU_Y) + 'px';
        tabs.style.height = (TAB_HEIGHT * DU_Y) + 'px';
        tabs.style.width = ((w.rect[2] - 8) * DU_X) + 'px';
        tabs.addEventListener('keydown', (e) => tabKey(w.hwnd, e));
        client.appendChild(tabs);
      }
      el.append(bar, client);
      break;
    }
    case 'page':
      el = document.createElement('div');
      el.className = 'page';
      el.dataset.template = String(w.template);
      break;
    case 'edit':
      el = document.createElement('input');
      el.type = 'text';
      el.spellcheck = false;
      el.addEventListener('input', () => sendInput({ type: 'text', hwnd: w.hwnd, text: el.value }));
      break;
    case 'combobox':
      el = document.createElement('select');
      el.addEventListener('change', () =>
        sendInput({ type: 'select', hwnd: w.hwnd, index: el.value === '' ? -1 : Number(el.value) }));
      break;
    case 'button':
      el = document.createElement('button');
      el.type = 'button';
      el.addEventListener('click', () => send({ type: 'click', hwnd: w.hwnd }));
      break;
    case 'radio': {
      el = document.createElement('label');
      el.className = 'radio';
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'r' + w.hwnd;            // each option button is a group of its own here
      input.addEventListener('click', (e) => {
        e.preventDefault();                  // the window model decides what is checked
        sendInput({ type: 'click', hwnd: w.hwnd });
      });
      const span = document.createElement('span');
      el.append(input, span);
      break;
    }
    case 'groupbox':
      el = document.createElement('fieldset');
      el.appendChild(document.createElement('legend'));
      break;
    case 'icon':
      el = document.createElement('img');
      el.className = 'icon';
      el.alt = '';
      break;
    default:
      el = document.createElement('div');
      el.className = 'static';
  }
  el.dataset.hwnd = w.hwnd;
  els.set(w.hwnd, el);
  if (w.parent === 0) {
    $('#desktop').appendChild(el);
  } else {
    if (!kids.has(w.parent)) kids.set(w.parent, new Set());
    kids.get(w.parent).add(w.hwnd);
    const parent = container(w.parent);
    if (parent) parent.appendChild(el);
  }
  return el;
}

// Sets an edit box's text, keeping the caret and selection where they were.
function setText(control, text) {
  if (control.value === text) return;
  if (document.activeElement !== control) {
    control.value = text;
    return;
  }
  const { selectionStart: start, selectionEnd: end, selectionDirection: dir } = control;
  control.value = text;
  control.setSelectionRange(Math.min(start, text.length), Math.min(end, text.length), dir);
}

function apply(w, el) {
  const isFrame = w.kind === 'dialog' || w.kind === 'sheet';
  const typing = pending.has(w.hwnd);   // the user's input is newer than what the host says of the value
  if (isFrame) {
    el.querySelector('.caption').textContent = w.text;
    el.classList.toggle('hidden', !w.visible);
    const client = el.querySelector(':scope > .client');
    client.style.width = (w.rect[2] * DU_X) + 'px';
    client.style.height = (w.rect[3] * DU_Y) + 'px';
    // A window of its own stands where its template puts it on the desktop, unless it asks to be
    // centred (the sheet does).
    if (w.parent === 0 && !w.centred) {
      el.classList.add('placed');
      el.style.left = (w.rect[0] * DU_X) + 'px';
      el.style.top = (w.rect[1] * DU_Y) + 'px';
    }
    if (w.kind === 'sheet') renderTabs(w, client.querySelector('.tabs'));
    return;
  }
  if (w.kind === 'page') {
    place(el, w.rect);
    el.style.display = w.visible ? '' : 'none';
    return;
  }
  // A control: what the DOM contract promises tests and users.
  const control = w.kind === 'radio' ? el.querySelector('input') : el;
  el.classList.add('ctl');
  control.dataset.ctl = String(w.id);
  place(el, w.kind === 'combobox' ? [w.rect[0], w.rect[1], w.rect[2], Math.min(w.rect[3], 12)] : w.rect);
  el.classList.toggle('hidden', !w.visible);
  if ('disabled' in control) control.disabled = !w.enabled;
  switch (w.kind) {
    case 'edit':
      if (!typing) setText(control, w.text);
      control.readOnly = w.readOnly;
      el.classList.toggle('right', w.right);
      break;
    case 'combobox': {
      const wanted = [''].concat(w.items);
      const have = Array.from(control.options).map((o) => o.textContent);
      if (have.length !== wanted.length || have.some((t, i) => t !== wanted[i])) {
        const chosen = control.value;
        control.textContent = '';
        wanted.forEach((text, i) => {
          const o = document.createElement('option');
          o.value = i === 0 ? '' : String(i - 1);
          o.textContent = text;
          control.appendChild(o);
        });
        control.value = chosen;
      }
      if (!typing) control.value = w.sel >= 0 ? String(w.sel) : '';
      break;
    }
    case 'button':
      el.textContent = w.text;
      break;
    case 'radio':
      if (!typing) control.checked = w.check === 1;
      el.querySelector('span').textContent = w.text;
      el.title = w.text;
      break;
    case 'groupbox':
      el.querySelector('legend').textContent = w.text;
      el.querySelector('legend').style.display = w.text ? '' : 'none';
      break;
    case 'static':
      el.textContent = w.text;
      el.classList.toggle('right', w.right);
      break;
    case 'icon':
      if (w.image && el.getAttribute('src') !== w.image) el.src = w.image;
      break;
    default:
      break;
  }
}

function renderTabs(w, tabs) {
  const buttons = tabs.querySelectorAll('[role=tab]');
  if (buttons.length !== w.items.length) {
    tabs.textContent = '';
    w.items.forEach((title, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'tab');
      b.addEventListener('click', () => send({ type: 'tab', hwnd: w.hwnd, index: i }));
      tabs.appendChild(b);
    });
  }
  tabs.querySelectorAll('[role=tab]').forEach((b, i) => {
    b.textContent = w.items[i];
    b.setAttribute('aria-selected', String(i === w.sel));
    b.tabIndex = i === w.sel ? 0 : -1;
  });
}

// Arrow keys, Home and End move between tabs, as in any tab list.
function tabKey(sheet, e) {
  const tabs = Array.from(e.currentTarget.querySelectorAll('[role=tab]'));
  const at = tabs.indexOf(document.activeElement);
  if (at < 0) return;
  const to = { ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1, Home: 0, End: tabs.length - 1 }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  const index = (to + tabs.length) % tabs.length;
  tabs[index].focus();
  send({ type: 'tab', hwnd: sheet, index });
}

// What a new window is unless its entry says otherwise.
function newWindow() {
  return { id: -1, text: '', readOnly: false, right: false, centred: false, image: '', rect: [0, 0, 0, 0],
    visible: true, enabled: true, check: 0, items: [], sel: -1, template: 0 };
}

// A window entry: a new window (it names its kind), otherwise the fields that changed.
function windowEntry(entry) {
  const hwnd = entry.hwnd;
  if (entry.ack !== undefined && (pending.get(hwnd) ?? 0) <= entry.ack) pending.delete(hwnd);
  const known = wins.get(hwnd);
  if (!known && entry.kind === undefined) return;   // a change to a window this page no longer has
  const w = Object.assign(known || newWindow(), entry);
  wins.set(hwnd, w);
  apply(w, els.get(hwnd) || create(w));
}

function destroy(hwnd) {
  const el = els.get(hwnd);
  if (el) el.remove();
  const forget = (h) => {
    for (const k of kids.get(h) || []) forget(k);
    kids.delete(h);
    els.delete(h);
    wins.delete(h);
    pending.delete(h);
  };
  const w = wins.get(hwnd);
  if (w && kids.has(w.parent)) kids.get(w.parent).delete(hwnd);
  forget(hwnd);
}

// ---- message boxes ---------------------------------------------------------------------------------------

function showBox(box) {
  if (document.querySelector(`[data-box="${box.id}"]`)) return;
  const backdrop = document.createElement('div');
  backdrop.className = 'backdrop';
  backdrop.dataset.boxBackdrop = box.id;
  const dlg = document.createElement('div');
  dlg.setAttribute('role', 'alertdialog');
  dlg.setAttribute('aria-modal', 'true');
  dlg.dataset.box = box.id;
  const bar = document.createElement('div');
  bar.className = 'titlebar';
  bar.textContent = box.caption;
  const body = document.createElement('div');
  body.className = 'body';
  if ((box.type & 0xF0) === 0x30) {
    const sign = document.createElement('span');
    sign.className = 'sign';
    sign.textContent = '!';
    body.appendChild(sign);
  }
  const text = document.createElement('p');
  text.className = 'text';
  text.textContent = box.text;
  text.id = 'box-text-' + box.id;
  dlg.setAttribute('aria-describedby', text.id);
  body.appendChild(text);
  const buttons = document.createElement('div');
  buttons.className = 'buttons';
  const ok = document.createElement('button');
  ok.type = 'button';
  ok.textContent = 'OK';
  ok.addEventListener('click', () => { ok.disabled = true; send({ type: 'answer', box: box.id }); });
  buttons.appendChild(ok);
  dlg.append(bar, body, buttons);
  // Its one button keeps the focus: Tab goes nowhere else while the box waits.
  dlg.addEventListener('keydown', (e) => {
    if (e.key === 'Tab') { e.preventDefault(); ok.focus(); }
  });
  backdrop.appendChild(dlg);
  $('#boxes').appendChild(backdrop);
  updateInert();
  ok.focus();
}

function closeBox(id) {
  const b = document.querySelector(`[data-box-backdrop="${id}"]`);
  if (b) b.remove();
  updateInert();
}

// ---- connection ------------------------------------------------------------------------------------------

function snapshot(msg) {
  const hadSheet = els.size > 0;
  if (instance !== null && msg.instance !== instance && hadSheet) banner(RESTARTED);
  else banner('');
  instance = msg.instance;
  els.clear();
  wins.clear();
  kids.clear();
  pending.clear();
  $('#desktop').textContent = '';
  $('#boxes').textContent = '';
  sheetOpen = msg.sheetOpen;
  clients = msg.clients ?? 1;
  nodes = msg.nodes;
  renderNodes();
  msg.windows.forEach(windowEntry);
  msg.boxes.forEach(showBox);
  updateInert();
}

// One frame: what one task of the host changed, in order.
function frame(entries) {
  for (const e of entries) {
    if (e.hwnd !== undefined) windowEntry(e);
    else if (e.gone !== undefined) destroy(e.gone);
    else if (e.box !== undefined) showBox(e.box);
    else if (e.boxClosed !== undefined) closeBox(e.boxClosed);
    else if (e.nodes !== undefined) { nodes = e.nodes; renderNodes(); }
    else if (e.node !== undefined) { Object.assign(nodes.find((n) => n.id === e.node.id) || {}, e.node); renderNodes(); }
    else if (e.sheetOpen !== undefined) { sheetOpen = e.sheetOpen; updateSheetOpen(); }
    else if (e.clients !== undefined) { clients = e.clients; updateNote(); }
  }
}

function handle(msg) {
  if (Array.isArray(msg)) return frame(msg);
  switch (msg.type) {
    case 'snapshot': snapshot(msg); break;
    // Refused input (a window that another browser has just hidden, say) puts the control back through
    // its acknowledgement and is not worth a word; anything else is shown.
    case 'error': if (!msg.input) status(msg.message); break;
    default: break;
  }
}

function setOnline(online) {
  document.body.classList.toggle('offline', !online);
  $('#connection').textContent = online ? 'connected' : 'disconnected; reconnecting…';
  if (!online) banner(LOST);
  updateInert();
}

function connect() {
  retryTimer = null;
  if (!token) {
    $('#connection').textContent = 'no token';
    status('Open the address that rx4host printed: it holds the token this page needs.');
    return;
  }
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
  const socket = new WebSocket(url, ['rx4', 'token.' + token]);
  ws = socket;
  socket.addEventListener('open', () => { retryDelay = 250; setOnline(true); });
  socket.addEventListener('message', (e) => { lastHeard = Date.now(); handle(JSON.parse(e.data)); });
  socket.addEventListener('close', () => {
    if (ws !== socket) return;
    ws = null;
    setOnline(false);
    // Back off, with a little jitter so that several pages do not come back in step.
    retryTimer = setTimeout(connect, retryDelay + Math.random() * retryDelay / 2);
    retryDelay = Math.min(retryDelay * 2, 5000);
  });
}

// ---- the site: host busy, activity, configuration tools, audit log --------------------------------------

// The host is busy when it has not answered what it was sent for a while and node transactions are under
// way: on a slow channel each of the plug-in's calls holds up the host's one UI thread. Whether they are
// is asked of the server's network thread, which answers while the UI thread waits.
let asking = false;
setInterval(async () => {
  const waiting = ws && lastSent > lastHeard && Date.now() - lastSent > 300;
  if (!waiting) { $('#busy').hidden = true; return; }
  if (asking) return;
  asking = true;
  try {
    const a = await api('GET', '/api/activity');
    $('#busy').hidden = !(a.transactions > 0 && lastSent > lastHeard);
  } catch (_) { /* the connection's own note covers a host that is gone */ }
  asking = false;
}, 200);

async function api(method, path, body) {
  return (await apiWithHeaders(method, path, body)).data;
}

async function apiWithHeaders(method, path, body) {
  const res = await fetch(path, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const type = res.headers.get('Content-Type') || '';
  const data = type.includes('json') ? await res.json() : await res.text();
  if (!res.ok) throw new Error(data && data.error ? data.error : `${res.status}`);
  return { data, headers: res.headers };
}

function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  for (const c of children) e.append(c);
  return e;
}

function download(name, text, type) {
  const a = el('a', { href: URL.createObjectURL(new Blob([text], { type })), download: name });
  document.body.appendChild(a);
  a.click();
  setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
}

// The last writes of the node whose sheet is open, beside the sheet: a Write the node refused shows
// here, although the tab says nothing.
let activityTimer = null;
async function refreshActivity() {
  const open = nodes.find((n) => n.open);
  const strip = $('#activity');
  if (!open || !sheetOpen) return;
  try {
    const entries = await api('GET', `/api/log?node=${open.id}&op=write&limit=6`);
    const list = strip.querySelector('ol');
    list.textContent = '';
    for (const e of entries) {
      list.append(el('li', { className: e.ok ? 'ok' : 'failed', textContent: `${fmtTime(e.time)} NV ${e.nv} ${e.ok ? 'ok' : 'failed'}` }));
    }
  } catch (_) { /* the next refresh tries again */ }
  showWhyNotKept(open);
}
// Why the node's last write failed when its value could not be kept (a full disk, a state file deleted
// while the host ran): the audit log does not say, and the entry may not even be in it.
function showWhyNotKept(open) {
  const why = $('#activity .why');
  const w = open && open.lastWrite;
  why.hidden = !(w && !w.ok && w.why);
  why.textContent = why.hidden ? '' : `NV ${w.nv} failed: ${w.why}`;
}
function updateActivity() {
  const open = sheetOpen && nodes.find((n) => n.open);
  $('#activity').hidden = !open;
  if (open && !activityTimer) {
    refreshActivity();
    activityTimer = setInterval(refreshActivity, 1000);
  } else if (!open && activityTimer) {
    clearInterval(activityTimer);
    activityTimer = null;
  }
}

let backup = null;   // the backup the tools use: taken from a node, or loaded from a file

function showBackup() {
  $('#backup-info').textContent = backup
    ? `Backup of "${backup.nodeName}" (${backup.programId}), taken ${new Date(backup.taken).toLocaleString()}: ${backup.nvs.length} NVs`
    : 'No backup loaded.';
  updateTools();
}

function chosenIds() {
  return nodes.filter((n) => chosen.has(n.id)).map((n) => n.id);
}

// While a node's sheet is open, the sheet alone writes it: restore and apply leave that node alone (the
// host refuses them), and say so before the user starts.
function updateTools() {
  const n = chosen.size;
  const open = sheetOpen && nodes.find((x) => x.open && chosen.has(x.id));
  $('#chosen-count').textContent = `${n} node${n === 1 ? '' : 's'} chosen`;
  $('#do-backup').disabled = n !== 1;
  $('#do-restore').disabled = n !== 1 || !backup || !!open;
  $('#do-compare').disabled = !(n === 2 || (n === 1 && backup));
  $('#do-apply').disabled = n === 0 || !backup || !!job || !!open;
  const note = $('#tool-note');
  note.hidden = !open;
  note.textContent = open
    ? `The property sheet of "${open.name}" is open: restore and apply leave that node alone until the sheet is closed, so that its next Write does not undo them.`
    : '';
}

function toolStatus(text) { $('#tool-status').textContent = text; }

function resultTable(perNode) {
  const t = el('table', { className: 'results' });
  t.append(el('tr', {}, el('th', { textContent: 'Node' }), el('th', { textContent: 'Result' }), el('th', { textContent: 'NVs' })));
  for (const r of perNode) {
    const nvs = el('td');
    for (const nv of r.nvs || []) {
      nvs.append(el('span', { className: 'nv ' + nv.result.replace(/ /g, '-'), textContent: `NV ${nv.index} ${nv.name}: ${nv.result}` }));
    }
    const tr = el('tr', { className: r.success ? 'ok' : 'failed' }, el('td', { textContent: r.name }),
      el('td', { className: 'verdict', textContent: r.verdict }), nvs);
    tr.dataset.node = r.node;
    t.append(tr);
  }
  return t;
}

function verdictOf(r) {
  if (r.success) return 'written and verified';
  if (r.cancelled) return 'cancelled';
  return 'failed';
}

async function takeBackup() {
  const id = chosenIds()[0];
  const n = nodes.find((x) => x.id === id);
  try {
    backup = await api('GET', `/api/nodes/${id}/config`);
    showBackup();
    download(`${n.name}.rx4config.json`, JSON.stringify(backup, null, 2), 'application/json');
    toolStatus(`Backed up "${n.name}".`);
  } catch (e) { toolStatus(`Backup of "${n.name}" failed: ${e.message}`); }
}

async function restore() {
  const id = chosenIds()[0];
  const n = nodes.find((x) => x.id === id);
  toolStatus(`Restoring "${n.name}"…`);
  $('#results').textContent = '';
  try {
    const r = await api('PUT', `/api/nodes/${id}/config`, backup);
    const row = { node: id, name: n.name, nvs: r.nvs, success: r.success, verdict: verdictOf(r) };
    $('#results').append(resultTable([row]));
    toolStatus(r.success ? `Restored "${n.name}": every NV written and verified.` : `The restore of "${n.name}" did not succeed.`);
  } catch (e) { toolStatus(`Restore refused: ${e.message}`); }
}

async function compare() {
  const ids = chosenIds();
  const names = ids.map((id) => nodes.find((x) => x.id === id).name);
  try {
    const r = ids.length === 2
      ? await api('GET', `/api/compare?a=${ids[0]}&b=${ids[1]}`)
      : await api('POST', `/api/nodes/${ids[0]}/compare`, backup);
    const other = ids.length === 2 ? `"${names[1]}"` : `the backup of "${backup.nodeName}"`;
    const out = $('#compare-result');
    out.textContent = '';
    out.append(el('h3', { textContent: `"${names[0]}" against ${other}: ${r.differences.length ? r.differences.length + ' NVs differ' : 'no differences'}` }));
    for (const d of r.differences) {
      const bytes = (hex) => {
        const span = el('code');
        for (let i = 0; i < hex.length; i += 2) {
          span.append(el('span', { className: d.bytes.includes(i / 2) ? 'differs' : '', textContent: hex.slice(i, i + 2) }), ' ');
        }
        return span;
      };
      const item = el('div', { className: 'difference' }, el('strong', { textContent: `NV ${d.index} ${d.name}` }),
        el('div', {}, bytes(d.a)), el('div', {}, bytes(d.b)), el('ul', {}, ...d.fields.map((f) => el('li', { className: 'field', textContent: f }))));
      item.dataset.nv = d.index;
      out.append(item);
    }
    toolStatus('');
  } catch (e) { toolStatus(`Compare failed: ${e.message}`); }
}

let job = null;
async function applyJob() {
  const groups = [...document.querySelectorAll('#apply-groups input:checked')].map((b) => b.value);
  const body = { backup, nodes: chosenIds(), parallel: Number($('#apply-parallel').value) || 8 };
  if (groups.length) body.groups = groups;
  $('#results').textContent = '';
  try {
    const r = await api('POST', '/api/apply', body);
    job = r.job;
    updateTools();
    $('#apply-cancel').hidden = false;
    pollJob();
  } catch (e) { toolStatus(`Apply refused: ${e.message}`); }
}

async function pollJob() {
  if (job === null) return;
  let r;
  try { r = await api('GET', `/api/jobs/${job}`); } catch (e) { toolStatus(e.message); return; }
  $('#job-progress').value = r.total ? r.done / r.total : 0;
  $('#job-progress').hidden = false;
  const list = $('#job-nodes');
  list.textContent = '';
  for (const n of r.nodes) {
    const bar = el('progress', { max: 1, value: n.total ? n.done / n.total : 0 });
    const li = el('li', {}, el('span', { textContent: `${n.name}: ${n.state === 'done' ? (n.result ?? (n.success ? 'verified' : 'failed')) : n.state} ` }), bar);
    li.dataset.node = n.node;
    list.append(li);
  }
  if (!r.finished) {
    toolStatus(`Applying: ${r.done} of ${r.total} NVs${r.cancelled ? ', cancelling…' : ''}`);
    setTimeout(pollJob, 250);
    return;
  }
  job = null;
  $('#apply-cancel').hidden = true;
  updateTools();
  const rows = r.nodes.map((n) => ({ node: n.node, name: n.name, nvs: n.nvs, success: n.success,
    verdict: n.success ? 'written and verified' : n.result ?? ((n.nvs || []).some((x) => x.result !== 'not written' && x.result !== 'written and verified') ? 'failed' : 'not done') }));
  $('#results').append(resultTable(rows));
  const skipped = r.skipped ? `, ${r.skipped} skipped: their sheets were open` : '';
  toolStatus(r.success ? `Applied to ${r.verified} nodes: every NV written and verified.`
    : `The job did not succeed${r.cancelled ? ' (cancelled)' : ''}: ${r.verified} verified, ${r.nodes.length - r.verified - (r.skipped || 0)} not${skipped}.`);
}

// The audit log, newest first, with its filters.
function logQuery() {
  const q = new URLSearchParams();
  for (const [id, key] of [['#log-node', 'node'], ['#log-nv', 'nv'], ['#log-op', 'op'], ['#log-who', 'who']]) {
    const v = $(id).value.trim();
    if (v) q.set(key, v);
  }
  if ($('#log-failures').checked) q.set('failures', '1');
  return q;
}

async function refreshLog() {
  const q = logQuery();
  q.set('limit', '200');
  try {
    const entries = await api('GET', '/api/log?' + q);
    const body = $('#log tbody');
    body.textContent = '';
    for (const e of entries) {
      const tr = el('tr', { className: e.ok ? '' : 'failed' });
      for (const v of [new Date(e.time).toLocaleString(), e.node, e.who, e.op, e.nv, e.length, e.ok ? 'ok' : 'failed', e.hex, e.before ?? '']) {
        tr.append(el('td', { textContent: v }));
      }
      body.append(tr);
    }
    $('#log-status').textContent = `${entries.length} entries`;
  } catch (e) { $('#log-status').textContent = e.message; }
}

// The whole log as one file: the host answers a page at a time, and X-Next-Before names the next.
async function exportLog() {
  const q = logQuery();
  q.set('format', 'csv');
  const parts = [];
  try {
    for (;;) {
      const { data, headers } = await apiWithHeaders('GET', '/api/log?' + q);
      parts.push(parts.length ? data.slice(data.indexOf('\n') + 1) : data);
      const next = headers.get('X-Next-Before');
      if (!next) break;
      q.set('before', next);
      $('#log-status').textContent = `Exporting… ${parts.length * 10000} entries so far`;
    }
    download('rx4-audit.csv', parts.join(''), 'text/csv');
    $('#log-status').textContent = '';
  } catch (e) { $('#log-status').textContent = e.message; }
}

function setUpTools() {
  $('#node-filter').addEventListener('input', filterNodes);
  $('#do-backup').addEventListener('click', takeBackup);
  $('#do-restore').addEventListener('click', restore);
  $('#do-compare').addEventListener('click', compare);
  $('#do-apply').addEventListener('click', applyJob);
  $('#apply-cancel').addEventListener('click', () => { if (job !== null) api('DELETE', `/api/jobs/${job}`).catch(() => {}); });
  $('#backup-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    try {
      const j = JSON.parse(await file.text());
      if (!j || typeof j !== 'object' || !Array.isArray(j.nvs)) throw new Error('not a backup');
      backup = j;
      showBackup();
      toolStatus(`Loaded ${file.name}.`);
    } catch (err) { toolStatus(`${file.name} is not a backup: ${err.message}`); }
  });
  for (const id of ['#log-node', '#log-nv', '#log-op', '#log-who', '#log-failures']) $(id).addEventListener('change', refreshLog);
  $('#log-refresh').addEventListener('click', refreshLog);
  $('#log-export').addEventListener('click', exportLog);
  showBackup();
}

// For scripts and tests: how many controls have input the host has not yet acknowledged, whether the
// page is connected, and a way to drop the connection as a network would.
window.rx4View = {
  pending: () => pending.size,
  connected: () => !!ws && ws.readyState === WebSocket.OPEN,
  drop: () => ws && ws.close(),
};

setUpTools();
setUpTrends();
connect();
