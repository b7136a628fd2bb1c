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
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
}

// User input to a control whose value it sets: numbered, and remembered until acknowledged.
function sendInput(msg) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  msg.seq = nextSeq++;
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
  for (const sel of ['header', 'main', '#desktop']) $(sel).inert = offline || (boxOpen && sel !== 'header');
}

// ---- node list ---------------------------------------------------------------------------------------

function renderNodes() {
  const body = $('#nodes tbody');
  body.textContent = '';
  for (const n of nodes) {
    const tr = document.createElement('tr');
    tr.dataset.node = n.id;
    for (const v of [n.id, n.name, n.programId]) {
      const td = document.createElement('td');
      td.textContent = v;
      tr.appendChild(td);
    }
    const pic = document.createElement('td');
    if (n.picture) {
      const img = document.createElement('img');
      img.className = 'picture';
      img.dataset.node = n.id;
      img.alt = 'the control as it draws itself';
      img.src = n.picture;
      pic.appendChild(img);
    }
    tr.appendChild(pic);
    const td = document.createElement('td');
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
    } else {
      td.className = 'problem';
      td.textContent = 'no plug-in: ' + n.problem;
    }
    tr.appendChild(td);
    body.appendChild(tr);
  }
  updateSheetOpen();
}

function updateSheetOpen() {
  document.querySelectorAll('#nodes button.properties, #nodes button.about').forEach((b) => { b.disabled = sheetOpen; });
  updateNote();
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
  socket.addEventListener('message', (e) => handle(JSON.parse(e.data)));
  socket.addEventListener('close', () => {
    if (ws !== socket) return;
    ws = null;
    setOnline(false);
    // Back off, with a little jitter so that several pages do not come back in step.
    retryTimer = setTimeout(connect, retryDelay + Math.random() * retryDelay / 2);
    retryDelay = Math.min(retryDelay * 2, 5000);
  });
}

// For scripts and tests: how many controls have input the host has not yet acknowledged, whether the
// page is connected, and a way to drop the connection as a network would.
window.rx4View = {
  pending: () => pending.size,
  connected: () => !!ws && ws.readyState === WebSocket.OPEN,
  drop: () => ws && ws.close(),
};

connect();
