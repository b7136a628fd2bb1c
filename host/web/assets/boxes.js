// The plug-in's message boxes: each a role="alertdialog" with its text and an OK button, whose answer goes
// back to the host. While a box waits, or the host is gone, nothing but the box can be used. A box is named
// by its caption and described by its text; Enter and Space press its OK, Escape answers it as OK does,
// and the focus goes back where it was once it closes.

import { send } from './connection.js';
import { $ } from './dom.js';

// Makes everything but the header inert while a box waits, and everything while the host is gone.
export function updateInert() {
  const offline = document.body.classList.contains('offline');
  const boxOpen = $('#boxes').childElementCount > 0;
  for (const sel of ['header', 'main', '#trends', '#desktop'])
    $(sel).inert = offline || (boxOpen && sel !== 'header');
}

// Takes every box off the page, for a snapshot to show anew.
export function clearBoxes() {
  $('#boxes').textContent = '';
  returnTo = null;
}

let returnTo = null; // what had the focus when the first of the boxes now waiting appeared

export function showBox(box) {
  if (document.querySelector(`[data-box="${box.id}"]`)) return;
  const from = document.activeElement;
  if ($('#boxes').childElementCount === 0 && from && from !== document.body && !from.closest('#boxes'))
    returnTo = from;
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
  bar.id = 'box-caption-' + box.id;
  dlg.setAttribute('aria-labelledby', bar.id);
  const body = document.createElement('div');
  body.className = 'body';
  if ((box.type & 0xf0) === 0x30) {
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
  const answer = () => {
    if (ok.disabled) return;
    ok.disabled = true;
    send({ type: 'answer', box: box.id });
  };
  ok.addEventListener('click', answer);
  buttons.appendChild(ok);
  dlg.append(bar, body, buttons);
  // Its one button keeps the focus: Tab goes nowhere else while the box waits.
  dlg.addEventListener('keydown', (e) => {
    if (e.key === 'Tab') {
      e.preventDefault();
      ok.focus();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      answer();
    }
  });
  backdrop.appendChild(dlg);
  $('#boxes').appendChild(backdrop);
  updateInert();
  ok.focus();
}

export function closeBox(id) {
  const b = document.querySelector(`[data-box-backdrop="${id}"]`);
  const hadFocus = !!b && b.contains(document.activeElement);
  if (b) b.remove();
  updateInert();
  if ($('#boxes').childElementCount > 0) return;
  const back = returnTo;
  returnTo = null;
  if (back && back.isConnected && (hadFocus || document.activeElement === document.body)) back.focus();
}
