// The connection to rx4host: the WebSocket of the view protocol, with the sequence numbers of the user's
// input and their acknowledgements, and the site's HTTP API, both behind the run's token.
//
// Input never gets lost: each input carries a sequence number, and while a control has input that the
// host has not yet acknowledged, what the host says of that control's value is older than what the user
// sees, so the page keeps the user's value. Once the host has caught up, the host's value wins (that is
// how the plug-in's own changes after a Read or Write reach the screen).

import { $, SIGNED_OUT, banner, status } from './dom.js';

const pending = new Map(); // hwnd -> the last input's sequence number, until the host acknowledges it
let nextSeq = 1;
let ws = null;
let retryDelay = 250;
let lastSent = 0; // when the page last sent the host something
let lastHeard = 0; // when it last heard from the host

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

export function send(msg) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  lastSent = Date.now();
  ws.send(JSON.stringify(msg));
}

// User input to a control whose value it sets: numbered, and remembered until acknowledged.
export function sendInput(msg) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  msg.seq = nextSeq++;
  lastSent = Date.now();
  pending.set(msg.hwnd, msg.seq);
  ws.send(JSON.stringify(msg));
}

// Whether the window has input the host has not yet acknowledged: then what the host says of its value is
// older than what the user sees.
export const isPending = (hwnd) => pending.has(hwnd);

// The host has taken the window's input up to seq.
export function acknowledge(hwnd, seq) {
  if ((pending.get(hwnd) ?? 0) <= seq) pending.delete(hwnd);
}

// The window is gone, or all of them are (no hwnd).
export function forgetPending(hwnd) {
  if (hwnd === undefined) pending.clear();
  else pending.delete(hwnd);
}

export const pendingCount = () => pending.size;

export const connected = () => !!ws && ws.readyState === WebSocket.OPEN;

// Closes the WebSocket as a network would; the page reconnects.
export const drop = () => ws && ws.close();

// Whether the host has not answered what it was last sent for longer than ms.
export const unansweredFor = (ms) => !!ws && lastSent > lastHeard && Date.now() - lastSent > ms;

// Whether it still has not.
export const unanswered = () => lastSent > lastHeard;

// When the page last sent the host something.
export const sentAt = () => lastSent;

// Opens the WebSocket, and opens it again with backoff whenever it closes. onMessage gets each message
// the host sends, decoded; onOnline(true or false) whenever the connection opens or closes.
export function connect(onMessage, onOnline) {
  if (!token) {
    $('#connection').textContent = 'no token';
    status('Open the address that rx4host printed: it holds the token this page needs.');
    return;
  }
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
  const socket = new WebSocket(url, ['rx4', 'token.' + token]);
  ws = socket;
  socket.addEventListener('open', () => {
    retryDelay = 250;
    onOnline(true);
  });
  socket.addEventListener('message', (e) => {
    lastHeard = Date.now();
    onMessage(JSON.parse(e.data));
  });
  socket.addEventListener('close', (e) => {
    if (ws !== socket) return;
    ws = null;
    onOnline(false);
    // The host closes the socket of a user it no longer has (1008, policy violation): their token is
    // refused from now on, so the page does not try again.
    if (e.code === 1008) {
      $('#connection').textContent = 'signed out';
      banner(SIGNED_OUT);
      return;
    }
    // Back off, with a little jitter so that several pages do not come back in step.
    setTimeout(() => connect(onMessage, onOnline), retryDelay + (Math.random() * retryDelay) / 2);
    retryDelay = Math.min(retryDelay * 2, 5000);
  });
}

// ---- the site's HTTP API ---------------------------------------------------------------------------------

export async function api(method, path, body) {
  return (await apiWithHeaders(method, path, body)).data;
}

// The answer's body (JSON decoded) and its headers; throws with the host's reason for an error.
export async function apiWithHeaders(method, path, body) {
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
