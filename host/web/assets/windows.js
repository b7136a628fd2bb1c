// The plug-in's windows as the host's window model describes them, drawn as the DOM contract promises
// tests and users: every control carries data-ctl inside a container carrying data-template; edit boxes
// are input, combo boxes an input[role=combobox] with the listbox it controls, option buttons
// input[type=radio], push buttons button; tabs have role="tab". The host holds the truth: this draws
// what it is told and sends the user's input back.
//
// The keyboard works as Win32's dialog manager makes it work in a dialog and a property sheet: focus on
// the first tab stop when a dialog opens, Tab and Shift+Tab through the tab stops in template order and
// never out of the dialog, arrow keys within a group of option buttons, Enter for the default push
// button, Escape to close, Alt and a caption's & letter, Ctrl+Tab and Ctrl+PageDown between the sheet's
// tabs, and Alt+Space then the arrow keys to move the window. Each key that changes a value or presses a
// button sends what the mouse would. Controls without a caption are named by the texts that label them
// in their dialog (labels.js).

import { acknowledge, forgetPending, isPending, send, sendInput } from './connection.js';
import { $ } from './dom.js';
import { itemBeginning, stepped } from './combo.js';
import { captionShows, labelControls } from './labels.js';
import { VIEWER_WRITES, mayWrite } from './state.js';

const DU_X = 1.5,
  DU_Y = 1.625; // dialog units to pixels for MS Sans Serif 8
const TAB_Y = 4,
  TAB_HEIGHT = 28; // the sheet's tab strip (two rows), in dialog units

const els = new Map(); // hwnd -> element
const wins = new Map(); // hwnd -> window record
const kids = new Map(); // hwnd -> Set of child hwnds, in template order
const unnamed = new Set(); // dialogs and pages whose controls' names are to be worked out again
const openers = new Map(); // a window of its own -> the element that had the focus when it opened
let pageFocus = null; // the tab that a key chose, whose page's first tab stop takes the focus once shown
const focusedOnce = new Set(); // windows of their own that have had the focus since they opened
const lastFocused = new Map(); // a window of its own -> its element that had the focus last
let returnTo = null; // what had the focus before the window that has just closed opened
let tabAsked = null; // the sheet's tab that a key asked the host for, until the host shows it

// Whether any window is drawn.
export const hasWindows = () => els.size > 0;

// Forgets every window and takes them off the page, for a snapshot to draw anew.
export function clearWindows() {
  els.clear();
  wins.clear();
  kids.clear();
  forgetPending();
  $('#desktop').textContent = '';
  document.body.classList.remove('sheet-open');
  unnamed.clear();
  openers.clear();
  focusedOnce.clear();
  lastFocused.clear();
  returnTo = null;
  tabAsked = null;
  holding = 0;
  held.length = 0;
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
      el.setAttribute('aria-modal', 'true');
      el.setAttribute('aria-labelledby', `w${w.hwnd}-caption`);
      const bar = document.createElement('div');
      bar.className = 'titlebar';
      const cap = document.createElement('span');
      cap.className = 'caption';
      cap.id = `w${w.hwnd}-caption`;
      const close = document.createElement('button');
      close.className = 'close';
      close.setAttribute('aria-label', 'Close');
      close.tabIndex = -1; // a caption button, no tab stop
      close.textContent = '×';
      close.addEventListener('click', () => send({ type: 'close', hwnd: w.hwnd }));
      bar.addEventListener('pointerdown', (e) => dragFrame(el, e));
      el.addEventListener('keydown', (e) => dialogKey(w.hwnd, e));
      el.addEventListener('focusin', (e) => lastFocused.set(w.hwnd, e.target));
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
      el = createCombo(w.hwnd);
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
      el.appendChild(document.createElement('legend')).id = `w${w.hwnd}`;
      break;
    case 'icon':
      el = document.createElement('img');
      el.className = 'icon';
      el.alt = '';
      break;
    default:
      el = document.createElement('div');
      el.className = 'static';
      el.id = `w${w.hwnd}`;
  }
  el.dataset.hwnd = w.hwnd;
  els.set(w.hwnd, el);
  if (w.parent === 0) {
    // A window of its own goes back to whatever had the focus when it opened, once it closes.
    openers.set(w.hwnd, opener());
    $('#desktop').appendChild(el);
  } else {
    unnamed.add(w.parent);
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
    if (w.parent === 0 && !w.centred && !el.classList.contains('moved')) {
      el.classList.add('placed');
      el.style.left = w.rect[0] * DU_X + 'px';
      el.style.top = w.rect[1] * DU_Y + 'px';
    }
    if (w.kind === 'sheet') renderTabs(w, client.querySelector('.tabs'));
    dock();
    return;
  }
  if (w.kind === 'page') {
    place(el, w.rect);
    el.style.display = w.visible ? '' : 'none';
    return;
  }
  // A control: what the DOM contract promises tests and users.
  const control = focusable(w);
  el.classList.add('ctl');
  control.dataset.ctl = String(w.id);
  if (w.kind === 'static' || w.kind === 'groupbox' || w.kind === 'radio') unnamed.add(w.parent);
  if (w.kind !== 'static' && w.kind !== 'groupbox' && w.kind !== 'icon')
    control.tabIndex = w.tabStop ? 0 : -1;
  place(el, w.kind === 'combobox' ? [w.rect[0], w.rect[1], w.rect[2], Math.min(w.rect[3], 12)] : w.rect);
  el.classList.toggle('hidden', !w.visible);
  if ('disabled' in control) control.disabled = !w.enabled || (w.writes && !mayWrite());
  if (w.kind === 'combobox') el.querySelector('button').disabled = !w.enabled;
  // A button that writes to the node says, for a viewer, why it cannot be pressed.
  if (w.writes) control.title = mayWrite() ? '' : VIEWER_WRITES;
  switch (w.kind) {
    case 'edit':
      if (!typing) setText(control, w.text);
      control.readOnly = w.readOnly;
      el.classList.toggle('right', w.right);
      break;
    case 'combobox':
      applyCombo(w, el, typing);
      break;
    case 'button':
      setCaption(el, w.text);
      break;
    case 'radio':
      if (!typing) control.checked = w.check === 1;
      setCaption(el.querySelector('span'), w.text);
      el.title = w.text;
      break;
    case 'groupbox':
      setCaption(el.querySelector('legend'), w.text);
      el.querySelector('legend').style.display = w.text ? '' : 'none';
      break;
    case 'static':
      setCaption(el, w.text);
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
  if (tabAsked?.sheet === w.hwnd && tabAsked.index === w.sel) tabAsked = null;
  const buttons = tabs.querySelectorAll('[role=tab]');
  if (buttons.length !== w.items.length) {
    tabs.textContent = '';
    w.items.forEach((title, i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'tab');
      b.addEventListener('click', () => askTab(w.hwnd, i));
      tabs.appendChild(b);
    });
  }
  tabs.querySelectorAll('[role=tab]').forEach((b, i) => {
    b.textContent = w.items[i];
    b.setAttribute('aria-selected', String(i === w.sel));
    b.tabIndex = i === w.sel ? 0 : -1;
  });
}

// Left and Right move to the tab beside, as the Win32 tab strip does: they stop at either end, and no other
// key changes the tab.
function tabKey(sheet, e) {
  const tabs = Array.from(e.currentTarget.querySelectorAll('[role=tab]'));
  const at = tabs.indexOf(document.activeElement);
  const step = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
  if (at < 0 || !step || e.altKey || e.ctrlKey) return;
  e.preventDefault();
  const index = at + step;
  if (index < 0 || index >= tabs.length) return;
  tabs[index].focus();
  askTab(sheet, index);
}

// ---- input while the host changes the shown page -----------------------------------------------------

// A tab asked for is shown by the host once it has made its page, which reads the node first: on a slow
// channel that is half a second. Until the host has acknowledged it, the user's clicks and keys on the
// windows wait here, in order, and are then dispatched as the system's queue hands a busy dialog's input on
// when its thread runs again: a click to the control then under the pointer, a key to the focus then
// (the new page's control, once the click has put it there). The tab asked for shows as pressed meanwhile.
const held = []; // {click: [x, y]} or {key: KeyboardEvent's init}, in the order they came
let holding = 0; // the sheet whose tab change the host has not yet acknowledged, 0 for none

function askTab(sheet, index) {
  tabAsked = { sheet, index };
  holding = sheet;
  sendInput({ type: 'tab', hwnd: sheet, index });
  showTabAsked(sheet);
}

function showTabAsked(sheet) {
  const asked = holding === sheet && tabAsked?.sheet === sheet ? tabAsked.index : -1;
  els
    .get(sheet)
    ?.querySelectorAll('[role=tab]')
    .forEach((b, i) => {
      b.classList.toggle('asked', i === asked);
      b.toggleAttribute('aria-busy', i === asked);
    });
}

function holdInput(e) {
  if (!holding || !e.isTrusted || !(e.target instanceof Node) || !$('#desktop').contains(e.target)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (e.type === 'mousedown' && e.button === 0) held.push({ click: [e.clientX, e.clientY] });
  else if (e.type === 'keydown') {
    const { key, code, shiftKey, ctrlKey, altKey, metaKey } = e;
    held.push({ key: { key, code, shiftKey, ctrlKey, altKey, metaKey } });
  }
}
for (const type of [
  'mousedown',
  'mouseup',
  'click',
  'dblclick',
  'keydown',
  'keypress',
  'keyup',
  'beforeinput',
])
  document.addEventListener(type, holdInput, true);

// Once a frame is drawn: the held input goes on when the host has shown the tab asked for, until an input
// asks for another.
export function releaseInput() {
  if (!holding || (isPending(holding) && els.has(holding))) return;
  const sheet = holding;
  holding = 0;
  showTabAsked(sheet);
  while (held.length && !holding) {
    const input = held.shift();
    if (input.click) replayClick(...input.click);
    else replayKey(input.key);
  }
}

function replayClick(x, y) {
  const target = document.elementFromPoint(x, y);
  if (!target || !$('#desktop').contains(target)) return;
  const init = { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0 };
  if (target.dispatchEvent(new MouseEvent('mousedown', init))) {
    const control = target.closest('input, button, [tabindex]');
    if (control && !control.disabled) control.focus();
  }
  target.dispatchEvent(new MouseEvent('mouseup', init));
  target.click();
}

// A key as the focus takes it: the page's own handlers first, then, unless they took it, what the browser
// does with it in an edit field or on a button (the caret keys are the page's own).
function replayKey(init) {
  const target = document.activeElement || document.body;
  const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
  if (!target.dispatchEvent(event)) return;
  const { key, ctrlKey, altKey, metaKey } = init;
  if (target.matches('button, input[type=radio]')) {
    if (key === 'Enter' || key === ' ') target.click();
    return;
  }
  if (!target.matches('input[type=text]') || target.readOnly || altKey || metaKey) return;
  const { value, selectionStart: from, selectionEnd: to } = target;
  const edit = (text, start, end) => {
    target.setRangeText(text, start, end, 'end');
    target.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text }));
  };
  if (key.length === 1 && !ctrlKey) edit(key, from, to);
  else if (key === 'Backspace' && (from < to || from > 0)) edit('', from < to ? from : from - 1, to);
  else if (key === 'Delete' && (from < to || to < value.length)) edit('', from, from < to ? to : to + 1);
}

// Left and Up move an edit field's caret one character back, Right and Down one on, Home and End to either
// end, as Win32's edit control does: from where the caret stands, so that a selection is not first
// collapsed to one of its ends; with Shift the selection runs from its anchor to there.
function caretKey(input, key, shift) {
  const step = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 }[key];
  if (!step && key !== 'Home' && key !== 'End') return false;
  const { value, selectionStart: from, selectionEnd: to, selectionDirection: direction } = input;
  const anchor = direction === 'backward' ? to : from;
  const caret = direction === 'backward' ? from : to;
  let end = Math.max(0, Math.min(value.length, caret + (step || 0)));
  if (key === 'Home') end = 0;
  if (key === 'End') end = value.length;
  if (!shift) input.setSelectionRange(end, end);
  else
    input.setSelectionRange(
      Math.min(anchor, end),
      Math.max(anchor, end),
      end < anchor ? 'backward' : 'forward',
    );
  return true;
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
  const hadFocus = !!el && el.contains(document.activeElement);
  if (el) el.remove();
  if (openers.has(hwnd)) {
    const back = openers.get(hwnd);
    openers.delete(hwnd);
    focusedOnce.delete(hwnd);
    lastFocused.delete(hwnd);
    if (back && (hadFocus || document.activeElement === document.body)) returnTo = back;
  }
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
  dock();
}

// Whether a centred window of its own is shown, and its size: the page leaves it room at the right.
function dock() {
  const centred = Array.from(wins.values()).find((w) => w.parent === 0 && w.visible && w.centred);
  document.body.classList.toggle('sheet-open', !!centred);
  if (!centred) return;
  const el = els.get(centred.hwnd);
  document.body.style.setProperty('--sheet-w', el.offsetWidth + 'px');
  document.body.style.setProperty('--sheet-h', el.offsetHeight + 'px');
}

// ---- combo boxes ---------------------------------------------------------------------------------------

// A drop-down combo box: an edit field (role="combobox") with a button that drops its list (role="listbox",
// one role="option" an item, the selected one aria-selected even while the list is closed). Typing sends
// the edit's text; Alt+Down or F4 (or the button) drops the list and Alt+Up, F4, Escape or Enter closes
// it, Escape and Enter then doing nothing else; Down and Up step through the items, the list dropped or
// not; a click on an item picks it. The page shows at once what the host will answer (combo.js): the
// host's answer, once it acknowledges the input, wins.
const combos = new WeakMap(); // wrapper -> { sel, open }

function createCombo(hwnd) {
  const el = document.createElement('div');
  el.className = 'combo';
  const input = document.createElement('input');
  input.type = 'text';
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-expanded', 'false');
  input.setAttribute('aria-autocomplete', 'none');
  const button = document.createElement('button');
  button.type = 'button';
  button.tabIndex = -1;
  button.setAttribute('aria-label', 'Open the list');
  button.setAttribute('aria-expanded', 'false');
  const list = document.createElement('ul');
  list.setAttribute('role', 'listbox');
  list.id = `w${hwnd}-list`;
  list.hidden = true;
  input.setAttribute('aria-controls', list.id);
  button.setAttribute('aria-controls', list.id);
  el.append(input, button, list);
  combos.set(el, { sel: -1, open: false });

  input.addEventListener('input', () => {
    const state = combos.get(el);
    state.sel = state.open ? itemBeginning(comboItems(hwnd), input.value) : -1;
    showSelection(el);
    sendInput({ type: 'text', hwnd, text: input.value });
  });
  input.addEventListener('keydown', (e) => comboKey(hwnd, el, e));
  input.addEventListener('blur', () => {
    if (combos.get(el).open) closeList(hwnd, el, false);
  });
  button.addEventListener('mousedown', (e) => {
    e.preventDefault(); // the edit field keeps the focus
    input.focus();
    if (combos.get(el).open) closeList(hwnd, el, false);
    else openList(hwnd, el);
  });
  list.addEventListener('mousedown', (e) => e.preventDefault());
  list.addEventListener('click', (e) => {
    const option = e.target.closest('[role=option]');
    if (option) pick(hwnd, el, Number(option.dataset.index));
  });
  return el;
}

const comboItems = (hwnd) => wins.get(hwnd)?.items || [];

function applyCombo(w, el, typing) {
  const list = el.querySelector('[role=listbox]');
  const options = list.querySelectorAll('[role=option]');
  if (options.length !== w.items.length || w.items.some((t, i) => options[i].textContent !== t)) {
    list.textContent = '';
    w.items.forEach((text, i) => {
      const o = document.createElement('li');
      o.setAttribute('role', 'option');
      o.id = `w${w.hwnd}-o${i}`;
      o.dataset.index = String(i);
      o.textContent = text;
      list.appendChild(o);
    });
  }
  // The list below the edit field, as high as the template's box leaves it.
  list.style.maxHeight = Math.max(w.rect[3] - 12, 12) * DU_Y + 'px';
  if (!typing) {
    setText(el.querySelector('input'), w.text);
    combos.get(el).sel = w.sel;
  }
  showSelection(el);
}

// The selected item marked in the list, and named as the edit field's active one while the list is shown.
function showSelection(el) {
  const { sel, open } = combos.get(el);
  const input = el.querySelector('input');
  el.querySelectorAll('[role=option]').forEach((o, i) => o.setAttribute('aria-selected', String(i === sel)));
  const active = open && sel >= 0 ? el.querySelectorAll('[role=option]')[sel] : null;
  if (active) {
    input.setAttribute('aria-activedescendant', active.id);
    active.scrollIntoView({ block: 'nearest' });
  } else input.removeAttribute('aria-activedescendant');
}

function showList(el, open) {
  combos.get(el).open = open;
  el.querySelector('[role=listbox]').hidden = !open;
  for (const c of [el.querySelector('input'), el.querySelector('button')])
    c.setAttribute('aria-expanded', String(open));
  el.classList.toggle('open', open);
  showSelection(el);
}

// Shows the item's text in the edit field, as the host does once the selection has changed; the system's
// combo box then selects the whole text of its focused edit field.
function showItem(hwnd, el, sel) {
  combos.get(el).sel = sel;
  const input = el.querySelector('input');
  setText(input, sel >= 0 ? comboItems(hwnd)[sel] : '');
  if (document.activeElement === input) input.select();
  showSelection(el);
}

function openList(hwnd, el) {
  const input = el.querySelector('input');
  const match = itemBeginning(comboItems(hwnd), input.value);
  showList(el, true);
  if (match >= 0) showItem(hwnd, el, match);
  sendInput({ type: 'drop', hwnd, open: true });
}

function closeList(hwnd, el, accept) {
  showList(el, false);
  sendInput({ type: 'drop', hwnd, open: false, accept });
}

function pick(hwnd, el, index) {
  showList(el, false);
  showItem(hwnd, el, index);
  sendInput({ type: 'select', hwnd, index });
}

function comboKey(hwnd, el, e) {
  const { open, sel } = combos.get(el);
  const key = e.key;
  const done = () => e.preventDefault();
  if (key === 'F4' || (e.altKey && (key === 'ArrowDown' || key === 'ArrowUp'))) {
    done();
    if (open) closeList(hwnd, el, false);
    else if (key !== 'ArrowUp') openList(hwnd, el);
    return;
  }
  if ((key === 'ArrowDown' || key === 'ArrowUp') && !e.ctrlKey && !e.shiftKey) {
    done();
    const step = key === 'ArrowDown' ? 1 : -1;
    const next = stepped(comboItems(hwnd), sel, el.querySelector('input').value, step);
    if (next < 0) return;
    showItem(hwnd, el, next);
    sendInput({ type: 'step', hwnd, step });
    return;
  }
  if (open && (key === 'Enter' || key === 'Escape')) {
    done();
    closeList(hwnd, el, key === 'Enter');
  }
}

// ---- captions, names and the keyboard ------------------------------------------------------------------

// A caption's & marks the letter that Alt chooses it by ("&&" is an &): drawn underlined, without the &.
export function mnemonicOf(text) {
  const m = /(?:^|[^&])(?:&&)*&([^&])/.exec(text);
  return m ? m[1].toLowerCase() : '';
}

function setCaption(node, text) {
  if (!text.includes('&')) {
    node.textContent = text;
    return;
  }
  node.textContent = '';
  let marked = false;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '&' && i + 1 < text.length) {
      i++;
      if (text[i] !== '&' && !marked) {
        marked = true;
        node.appendChild(document.createElement('u')).textContent = text[i];
        continue;
      }
    }
    node.append(text[i]);
  }
}

// The element that has the focus, remembered so that it can be found again once the row that held it
// has been drawn anew (the node list draws only the rows in view).
function opener() {
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  const selector = el.matches('button[data-node]')
    ? `button.${el.classList[0]}[data-node="${el.dataset.node}"]`
    : null;
  return { el, selector };
}

// Gives the focus back to what had it before a window opened, once that can take it again (the node
// list's buttons are enabled again when the host says the sheet has closed, maybe a frame later), unless
// the user has put the focus elsewhere meanwhile.
function refocus() {
  if (!returnTo) return;
  if (document.activeElement !== document.body) {
    returnTo = null;
    return;
  }
  const el = returnTo.el.isConnected
    ? returnTo.el
    : returnTo.selector && document.querySelector(returnTo.selector);
  if (!el) {
    returnTo = null;
    return;
  }
  if (el.disabled) return;
  el.focus();
  returnTo = null;
}

// The window of its own that takes the keyboard: the last one shown.
function topFrame() {
  let top = null;
  for (const [hwnd, w] of wins) if (w.parent === 0 && w.visible) top = hwnd;
  return top;
}

const focusable = (w) => {
  const el = els.get(w.hwnd);
  return w.kind === 'radio' || w.kind === 'combobox' ? el.querySelector('input') : el;
};

// Whether a window and all its parents are shown and it can take input: a button that writes to the node
// takes none from a viewer.
function usable(w) {
  for (let v = w; v; v = wins.get(v.parent)) if (!v.visible) return false;
  return w.enabled && (!w.writes || mayWrite());
}

const children = (hwnd) => Array.from(kids.get(hwnd) || [], (h) => wins.get(h)).filter(Boolean);

// The sheet's page that is shown.
const shownPage = (sheet) => children(sheet).find((w) => w.kind === 'page' && w.visible);

// The tab stops of a window of its own, in the order Tab visits them: a sheet's selected tab, then the
// shown page's controls, then the sheet's own buttons; a dialog's controls in template order.
function tabStops(frame) {
  const stops = (parent) =>
    children(parent)
      .filter((w) => w.tabStop && usable(w))
      .map(focusable);
  const w = wins.get(frame);
  if (w.kind !== 'sheet') return stops(frame);
  const tab = els.get(frame).querySelector('[role=tab][aria-selected=true]');
  const page = shownPage(frame);
  return [tab, ...(page ? stops(page.hwnd) : []), ...stops(frame)].filter(Boolean);
}

// What a frame of the host has changed, once its entries are all drawn: the names of controls whose
// labels may have changed, and the focus, which a dialog that has just opened, or has lost the focused
// control from under it, puts on its first tab stop.
export function settle() {
  for (const parent of unnamed) {
    if (!wins.has(parent)) continue;
    const siblings = children(parent);
    const labels = labelControls(siblings);
    for (const w of siblings) {
      if (w.kind !== 'edit' && w.kind !== 'combobox' && w.kind !== 'radio') continue;
      const control = focusable(w);
      const parts = labels.get(w.hwnd);
      // A combo box's list is named as its edit field is.
      const named =
        w.kind === 'combobox' ? [control, els.get(w.hwnd).querySelector('[role=listbox]')] : [control];
      for (const c of named) {
        if (parts) c.setAttribute('aria-labelledby', parts.map((h) => `w${h}`).join(' '));
        else if (w.kind !== 'radio' || !captionShows(w)) c.removeAttribute('aria-labelledby');
      }
    }
  }
  unnamed.clear();
  const frame = topFrame();
  if (frame === null) refocus();
  if (frame === null || document.querySelector('#boxes [role=alertdialog]')) return;
  const sheet = wins.get(frame).kind === 'sheet';
  let to = null;
  const a = document.activeElement;
  if (
    !focusedOnce.has(frame) &&
    a !== document.body &&
    !a.matches('button[data-node]') &&
    !els.get(frame).contains(a)
  ) {
    // Another browser opened the window, and the user here is busy elsewhere on the page: left alone.
    focusedOnce.add(frame);
    return;
  }
  if (!focusedOnce.has(frame)) to = sheet ? firstOfPage(frame) : tabStops(frame)[0];
  else if (pageFocus !== null && sheet && wins.get(frame).sel === pageFocus) to = firstOfPage(frame);
  else if (document.activeElement === document.body) {
    // The focused control went from under the focus (its page was hidden, say): the dialog keeps it.
    const last = lastFocused.get(frame);
    if (last && (!last.isConnected || last.offsetParent === null)) to = tabStops(frame)[0];
  }
  if (!to) return;
  focusedOnce.add(frame);
  pageFocus = null;
  focusStop(to);
}

// The first tab stop of the sheet's shown page, or its tab when the page has none.
function firstOfPage(sheet) {
  const page = shownPage(sheet);
  const stops = tabStops(sheet);
  if (!page) return null;
  return stops.find((el) => page.hwnd === Number(el.closest('.page')?.dataset.hwnd)) || stops[0];
}

// Gives a tab stop the focus; an edit box's text is selected then, so that typing replaces it.
function focusStop(el) {
  el.focus();
  if (el.matches('input[type=text]')) el.select();
}

// The control an arrow key moves the focus to from w, as the dialog manager finds it: the next (back, the
// previous) control of w's group that is shown and enabled, round to the group's other end; w itself when
// there is none. A group runs from a control that begins one (or the first) up to the next that begins one.
function nextInGroup(w, back) {
  const siblings = children(w.parent).filter((s) => s.kind !== 'page');
  const at = siblings.indexOf(w);
  let first = at;
  while (first > 0 && !siblings[first].group) first--;
  let end = at + 1;
  while (end < siblings.length && !siblings[end].group) end++;
  const group = siblings.slice(first, end);
  const from = at - first;
  for (let i = 1; i < group.length; i++) {
    const s = group[(from + (back ? -i : i) + group.length) % group.length];
    if (usable(s)) return s;
  }
  return w;
}

const hwndOf = (el) => Number(el.closest('[data-hwnd]').dataset.hwnd);

// Presses a push button or an option button as a click would.
function press(w) {
  if (w.kind === 'radio') sendInput({ type: 'click', hwnd: w.hwnd });
  else send({ type: 'click', hwnd: w.hwnd });
}

// The default push button of a window of its own: the one its focused page or itself marks.
function defaultButton(frame) {
  const page = wins.get(frame).kind === 'sheet' ? shownPage(frame) : null;
  const all = [...(page ? children(page.hwnd) : []), ...children(frame)];
  return all.find((w) => w.kind === 'button' && w.defButton && usable(w));
}

// The window that Alt and letter choose: a push button is pressed, an option button clicked, and a static
// text or group box gives the focus to the next tab stop after it in template order.
function mnemonic(frame, letter) {
  const page = wins.get(frame).kind === 'sheet' ? shownPage(frame) : null;
  for (const parent of page ? [page.hwnd, frame] : [frame]) {
    const siblings = children(parent);
    const at = siblings.findIndex((w) => mnemonicOf(w.text) === letter && usable(w));
    if (at < 0) continue;
    const w = siblings[at];
    if (w.kind === 'button' || w.kind === 'radio') {
      focusable(w).focus();
      press(w);
    } else {
      const next = siblings.slice(at + 1).find((s) => s.tabStop && usable(s));
      if (next) focusStop(focusable(next));
    }
    return true;
  }
  return false;
}

// Changes the sheet's tab by step, as Ctrl+Tab and Ctrl+PageDown do; the new page's first tab stop takes
// the focus unless the tab strip has it.
function stepTab(sheet, step) {
  const w = wins.get(sheet);
  const n = w.items.length;
  if (!n) return;
  const onTabs = document.activeElement.matches('[role=tab]');
  // Keys pressed faster than the host answers go on from the tab last asked for.
  const from = tabAsked?.sheet === sheet ? tabAsked.index : w.sel;
  const index = ((((from < 0 ? 0 : from) + step) % n) + n) % n;
  pageFocus = onTabs ? null : index;
  askTab(sheet, index);
  if (onTabs) els.get(sheet).querySelectorAll('[role=tab]')[index]?.focus();
}

// How many tabs Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp step: 1, -1, or 0 for another key.
function tabStepOf(e) {
  if (!e.ctrlKey || e.altKey) return 0;
  if (e.key === 'Tab') return e.shiftKey ? -1 : 1;
  return { PageDown: 1, PageUp: -1 }[e.key] || 0;
}

function dialogKey(frame, e) {
  if (e.defaultPrevented || document.querySelector('#boxes [role=alertdialog]')) return;
  const el = els.get(frame);
  const w = wins.get(frame);
  if (el.classList.contains('moving')) return moveKey(el, e);
  const target = e.target;
  const key = e.key;
  const done = () => e.preventDefault();
  const tabStep = w.kind === 'sheet' ? tabStepOf(e) : 0;
  if (tabStep) {
    done();
    stepTab(frame, tabStep);
    return;
  }
  if (key === 'Tab' && !e.ctrlKey && !e.altKey) {
    done();
    const stops = tabStops(frame);
    if (!stops.length) return;
    let at = stops.indexOf(target);
    if (at < 0 && target.matches('[role=tab]')) at = 0;
    const next =
      at < 0
        ? e.shiftKey
          ? stops.length - 1
          : 0
        : (at + (e.shiftKey ? -1 : 1) + stops.length) % stops.length;
    focusStop(stops[next]);
    return;
  }
  if (key === 'Escape') {
    done();
    send({ type: 'close', hwnd: frame });
    return;
  }
  if (key === 'Enter' && !e.altKey && !e.ctrlKey) {
    // A focused push button is pressed by its own Enter; anywhere else Enter is the default button's.
    if (target.matches('button')) return;
    const def = defaultButton(frame);
    if (def) {
      done();
      press(def);
    }
    return;
  }
  if (key === ' ' && e.altKey) {
    done();
    startMove(el);
    return;
  }
  if (e.altKey && !e.ctrlKey && key.length === 1 && mnemonic(frame, key.toLowerCase())) {
    done();
    return;
  }
  if (target.matches('input[type=text]') && !e.altKey && !e.ctrlKey && caretKey(target, key, e.shiftKey)) {
    done();
    return;
  }
  // An arrow key on a button, which takes no arrows itself, moves the focus within its group, but not onto
  // a static text or group box; an option button it comes to is clicked.
  const arrow = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[key];
  const me = arrow && !e.altKey && target.dataset.ctl !== undefined ? wins.get(hwndOf(target)) : null;
  if (me && (me.kind === 'button' || me.kind === 'radio')) {
    done();
    const next = nextInGroup(me, arrow < 0);
    if (next === me || ['static', 'groupbox', 'icon'].includes(next.kind)) return;
    focusStop(focusable(next));
    if (next.kind === 'radio' && !next.check) press(next);
  }
}

// ---- moving a window -----------------------------------------------------------------------------------

// Where a frame stands, in pixels from the desktop's top left corner, as it stands now.
function placeAt(el, left, top) {
  const desk = $('#desktop').getBoundingClientRect();
  const maxLeft = Math.max(0, desk.width - 40),
    maxTop = Math.max(0, desk.height - 20);
  el.classList.add('placed', 'moved');
  el.style.left = Math.min(Math.max(left, 40 - el.offsetWidth), maxLeft) + 'px';
  el.style.top = Math.min(Math.max(top, 0), maxTop) + 'px';
}

function position(el) {
  const desk = $('#desktop').getBoundingClientRect();
  const r = el.getBoundingClientRect();
  return { left: r.left - desk.left, top: r.top - desk.top };
}

// Dragging the caption bar moves the window, as on the desktop; the caption's buttons keep their clicks.
function dragFrame(el, e) {
  if (e.button !== 0 || e.target.closest('button')) return;
  e.preventDefault();
  const from = position(el);
  const x0 = e.clientX,
    y0 = e.clientY;
  const bar = e.currentTarget;
  bar.setPointerCapture(e.pointerId);
  const move = (m) => placeAt(el, from.left + m.clientX - x0, from.top + m.clientY - y0);
  const end = () => {
    bar.removeEventListener('pointermove', move);
    bar.removeEventListener('pointerup', end);
    bar.removeEventListener('pointercancel', end);
  };
  bar.addEventListener('pointermove', move);
  bar.addEventListener('pointerup', end);
  bar.addEventListener('pointercancel', end);
}

// Alt+Space: the arrow keys move the window (Shift for single pixels), Enter keeps it there and Escape
// puts it back, as the system menu's Move does.
const MOVE_STEP = 16;
const moveStart = new WeakMap();

function startMove(el) {
  moveStart.set(el, { ...position(el), classes: el.className, left: el.style.left, top: el.style.top });
  el.classList.add('moving');
}

function moveKey(el, e) {
  e.preventDefault();
  e.stopPropagation();
  const step = e.shiftKey ? 1 : MOVE_STEP;
  const d = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[
    e.key
  ];
  if (d) {
    const p = position(el);
    placeAt(el, p.left + d[0], p.top + d[1]);
    el.classList.add('moving');
    return;
  }
  if (e.key === 'Escape') {
    const was = moveStart.get(el);
    el.className = was.classes;
    el.style.left = was.left;
    el.style.top = was.top;
  }
  if (e.key === 'Enter' || e.key === 'Escape' || e.key === 'Tab') el.classList.remove('moving');
}
