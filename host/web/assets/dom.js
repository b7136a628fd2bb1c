// The page's small DOM helpers, its status line and its banner.

export const $ = (sel) => document.querySelector(sel);

export function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  for (const c of children) e.append(c);
  return e;
}

// Hands the user a file of the given text.
export function download(name, text, type) {
  const a = el('a', { href: URL.createObjectURL(new Blob([text], { type })), download: name });
  document.body.appendChild(a);
  a.click();
  setTimeout(() => {
    URL.revokeObjectURL(a.href);
    a.remove();
  }, 1000);
}

// What the last action in the node list came to.
export function status(text) {
  $('#status').textContent = text;
}

export const LOST = 'Connection to rx4host lost, reconnecting…';
export const SIGNED_OUT = 'You are signed out: your user was removed from rx4host.';
export const RESTARTED =
  'rx4host was restarted: the property sheet was closed, and edits that were not written are gone.';

export function banner(text) {
  const b = $('#banner');
  b.textContent = text;
  b.hidden = !text;
}
