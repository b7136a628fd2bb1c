// The plug-in's windows as the host's window model describes them, drawn as the DOM contract promises
// tests and users: every control carries data-ctl inside a container carrying data-template; edit boxes
// are input, combo boxes select, option buttons input[type=radio], push buttons button; tabs have
// role="tab". The host holds the truth: this draws what it is told and sends the user's input back.

import { acknowledge, forgetPending, isPending, send, sendInput } from './connection.js';
import { $ } from './dom.js';

const DU_X = 1.5,
  DU_Y = 1.625; // dialog units to pixels for MS Sans Serif 8
const TAB_Y = 4,
  TAB_HEIGHT = 28; // the sheet's tab strip (two rows), in dialog units

const els = new Map(); // hwnd -> element
const wins = new Map(); // hwnd -> window record
const kids = new Map(); // hwnd -> Set of child hwnds

// Whether any window is drawn.
export const hasWindows = () => els.size > 0;

// Forgets every window and takes them off the page, for a snapshot to draw anew.
export function clearWindows() {
  els.clear();
  wins.clear();
  kids.clear();
  forgetPending();
  $('#desktop').textContent = '';
}

function place(el, r) {
  el.style.left = r[0] * DU_X + 'px';
  el.style.top = r[1] * DU_Y + 'px';
  el.style.width = r[2] * DU_X + 'px';
  el.style.height = r[3] * DU_Y + 'px';
}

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
        tabs.style.left = 4 * DU_X + 'px';
        tabs.style.top = TAB_Y * DU_Y + 'px';
        tabs.style.height = TAB_HEIGHT * DU_Y + 'px';
        tabs.style.width = (w.rect[2] - 8) * DU_X + 'px';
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
        sendInput({ type: 'select', hwnd: w.hwnd, index: el.value === '' ? -1 : Number(el.value) }),
      );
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
      input.name = 'r' + w.hwnd; // each option button is a group of its own here
      input.addEventListener('click', (e) => {
        e.preventDefault(); // the window model decides what is checked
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
  const typing = isPending(w.hwnd); // the user's input is newer than what the host says of the value
  if (isFrame) {
    el.querySelector('.caption').textContent = w.text;
    el.classList.toggle('hidden', !w.visible);
    const client = el.querySelector(':scope > .client');
    client.style.width = w.rect[2] * DU_X + 'px';
    client.style.height = w.rect[3] * DU_Y + 'px';
    // A window of its own stands where its template puts it on the desktop, unless it asks to be
    // centred (the sheet does).
    if (w.parent === 0 && !w.centred) {
      el.classList.add('placed');
      el.style.left = w.rect[0] * DU_X + 'px';
      el.style.top = w.rect[1] * DU_Y + 'px';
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
  const to = {
    ArrowRight: at + 1,
    ArrowDown: at + 1,
    ArrowLeft: at - 1,
    ArrowUp: at - 1,
    Home: 0,
    End: tabs.length - 1,
  }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  const index = (to + tabs.length) % tabs.length;
  tabs[index].focus();
  send({ type: 'tab', hwnd: sheet, index });
}

// What a new window is unless its entry says otherwise.
function newWindow() {
  return {
    id: -1,
    text: '',
    readOnly: false,
    right: false,
    centred: false,
    image: '',
    rect: [0, 0, 0, 0],
    visible: true,
    enabled: true,
    check: 0,
    items: [],
    sel: -1,
    template: 0,
  };
}

// A window entry: a new window (it names its kind), otherwise the fields that changed.
export function windowEntry(entry) {
  const hwnd = entry.hwnd;
  if (entry.ack !== undefined) acknowledge(hwnd, entry.ack);
  const known = wins.get(hwnd);
  if (!known && entry.kind === undefined) return; // a change to a window this page no longer has
  const w = Object.assign(known || newWindow(), entry);
  wins.set(hwnd, w);
  apply(w, els.get(hwnd) || create(w));
}

export function destroy(hwnd) {
  const el = els.get(hwnd);
  if (el) el.remove();
  const forget = (h) => {
    for (const k of kids.get(h) || []) forget(k);
    kids.delete(h);
    els.delete(h);
    wins.delete(h);
    forgetPending(h);
  };
  const w = wins.get(hwnd);
  if (w && kids.has(w.parent)) kids.get(w.parent).delete(hwnd);
  forget(hwnd);
}
