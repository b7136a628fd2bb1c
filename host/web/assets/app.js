'use strict';
// The host page: the node list, and the plug-in's windows as the host's window model describes them.
// The server holds the truth; this page draws what it is told and sends the user's input back in order.

const DU_X = 1.5, DU_Y = 1.625;                 // dialog units to pixels for MS Sans Serif 8
const ES_RIGHT = 0x2, ES_READONLY = 0x800, SS_RIGHT = 0x2;
const TAB_Y = 4, TAB_HEIGHT = 28;              // the sheet's tab strip (two rows), in dialog units

const els = new Map();     // hwnd -> element
const wins = new Map();    // hwnd -> window record
let ws = null;
let sheetOpen = false;

const $ = (sel) => document.querySelector(sel);

function status(text) { $('#status').textContent = text; }

function send(msg) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(msg));
}

function place(el, r) {
  el.style.left = (r[0] * DU_X) + 'px';
  el.style.top = (r[1] * DU_Y) + 'px';
  el.style.width = (r[2] * DU_X) + 'px';
  el.style.height = (r[3] * DU_Y) + 'px';
}

// ---- node list ---------------------------------------------------------------------------------------

function renderNodes(nodes) {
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
        b.disabled = sheetOpen;
        b.addEventListener('click', () => { status(''); send({ type, node: n.id }); });
        td.appendChild(b);
      }
    } else {
      td.className = 'problem';
      td.textContent = 'no plug-in: ' + n.problem;
    }
    tr.appendChild(td);
    body.appendChild(tr);
  }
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
      el.addEventListener('input', () => send({ type: 'text', hwnd: w.hwnd, text: el.value }));
      break;
    case 'combobox':
      el = document.createElement('select');
      el.addEventListener('change', () =>
        send({ type: 'select', hwnd: w.hwnd, index: el.value === '' ? -1 : Number(el.value) }));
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
        send({ type: 'click', hwnd: w.hwnd });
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
    const parent = container(w.parent);
    if (parent) parent.appendChild(el);
  }
  return el;
}

function apply(w, el) {
  const isFrame = w.kind === 'dialog' || w.kind === 'sheet';
  if (isFrame) {
    el.querySelector('.caption').textContent = w.text;
    el.classList.toggle('hidden', !w.visible);
    const client = el.querySelector(':scope > .client');
    client.style.width = (w.rect[2] * DU_X) + 'px';
    client.style.height = (w.rect[3] * DU_Y) + 'px';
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
      if (control.value !== w.text) control.value = w.text;
      control.readOnly = (w.style & ES_READONLY) !== 0;
      el.classList.toggle('right', (w.style & ES_RIGHT) !== 0);
      break;
    case 'combobox': {
      const wanted = [''].concat(w.items);
      const have = Array.from(control.options).map((o) => o.textContent);
      if (have.length !== wanted.length || have.some((t, i) => t !== wanted[i])) {
        control.textContent = '';
        wanted.forEach((text, i) => {
          const o = document.createElement('option');
          o.value = i === 0 ? '' : String(i - 1);
          o.textContent = text;
          control.appendChild(o);
        });
      }
      control.value = w.sel >= 0 ? String(w.sel) : '';
      break;
    }
    case 'button':
      el.textContent = w.text;
      break;
    case 'radio':
      control.checked = w.check === 1;
      el.querySelector('span').textContent = w.text;
      el.title = w.text;
      break;
    case 'groupbox':
      el.querySelector('legend').textContent = w.text;
      el.querySelector('legend').style.display = w.text ? '' : 'none';
      break;
    case 'static':
      el.textContent = w.text;
      el.classList.toggle('right', (w.style & SS_RIGHT) !== 0);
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
  });
}

function upsert(w) {
  wins.set(w.hwnd, w);
  const el = els.get(w.hwnd) || create(w);
  apply(w, el);
}

function destroy(hwnd) {
  const el = els.get(hwnd);
  if (el) el.remove();
  for (const [h, e] of els) {
    if (!e.isConnected) { els.delete(h); wins.delete(h); }
  }
  els.delete(hwnd);
  wins.delete(hwnd);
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
  body.appendChild(text);
  const buttons = document.createElement('div');
  buttons.className = 'buttons';
  const ok = document.createElement('button');
  ok.type = 'button';
  ok.textContent = 'OK';
  ok.addEventListener('click', () => { ok.disabled = true; send({ type: 'answer', box: box.id }); });
  buttons.appendChild(ok);
  dlg.append(bar, body, buttons);
  backdrop.appendChild(dlg);
  $('#boxes').appendChild(backdrop);
  ok.focus();
}

function closeBox(id) {
  const b = document.querySelector(`[data-box-backdrop="${id}"]`);
  if (b) b.remove();
}

// ---- connection ------------------------------------------------------------------------------------------

function handle(msg) {
  switch (msg.type) {
    case 'snapshot':
      els.clear();
      wins.clear();
      $('#desktop').textContent = '';
      $('#boxes').textContent = '';
      sheetOpen = msg.sheetOpen;
      renderNodes(msg.nodes);
      msg.windows.forEach(upsert);
      msg.boxes.forEach(showBox);
      break;
    case 'nodes':
      sheetOpen = msg.sheetOpen;
      renderNodes(msg.nodes);
      break;
    case 'window': upsert(msg.window); break;
    case 'destroy': destroy(msg.hwnd); break;
    case 'msgbox': showBox(msg.box); break;
    case 'msgbox-closed': closeBox(msg.id); break;
    case 'error': status(msg.message); break;
    default: break;
  }
}

function connect() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
  ws = new WebSocket(url);
  ws.addEventListener('open', () => { $('#connection').textContent = 'connected'; });
  ws.addEventListener('message', (e) => handle(JSON.parse(e.data)));
  ws.addEventListener('close', () => {
    $('#connection').textContent = 'disconnected; reconnecting…';
    setTimeout(connect, 1000);
  });
}

// The token came in the address; the cookie now carries it, so it leaves the address bar.
if (location.search.includes('token=')) history.replaceState(null, '', location.pathname);
connect();
