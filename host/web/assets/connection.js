// The connection to rx4host: the WebSocket of the view protocol, with the sequence numbers of the user's
// input and their acknowledgements, and the site's HTTP API, both behind the run's token.
//
// Input never gets lost: each input carries a sequence number, and while a control has input that the
// host has not yet acknowledged, what the host says of that control's value is older than what the user
// sees, so the page keeps the user's value. Once the host has caught up, the host's value wins (that is
// how the plug-in's own changes after a Read or Write reach the screen).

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

// The page's listeners, once connect has named them; until then what the socket says waits in order.
let listeners = null;
const waiting = [];

function tell(event) {
  if (listeners) event();
  else waiting.push(event);
}

function open() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
  const socket = new WebSocket(url, ['rx4', 'token.' + token]);
  ws = socket;
  socket.addEventListener('open', () => {
    retryDelay = 250;
    tell(() => listeners.onOnline(true));
  });
  socket.addEventListener('message', (e) => {
    lastHeard = Date.now();
    tell(() => listeners.onMessage(JSON.parse(e.data)));
  });
  socket.addEventListener('close', (e) => {
    if (ws !== socket) return;
    ws = null;
    tell(() => {
      listeners.onOnline(false);
      // The host closes the socket of a user it no longer has (1008, policy violation): their token is
      // refused from now on, so the page does not try again.
      if (e.code === 1008) {
        listeners.onSignedOut();
        return;
      }
      // Back off, with a little jitter so that several pages do not come back in step.
      setTimeout(open, retryDelay + (Math.random() * retryDelay) / 2);
      retryDelay = Math.min(retryDelay * 2, 5000);
    });
  });
}

// The page loads this module first, on its own (it imports nothing, so that nothing holds it up), and the
// socket opens as the module is run: the host's snapshot is on its way while the rest of the page's script
// loads, and what the socket hears waits for connect. Only the page that shows the view (its root marked
// data-view) opens it: the report's page takes the token and the API alone.
if (token && document.documentElement.hasAttribute('data-view')) open();

// Takes what the WebSocket says, and opens it again with backoff whenever it closes. onMessage gets each
// message the host sends, decoded, starting with what came before this call; onOnline(true or false)
// whenever the connection opens or closes; onSignedOut() when the host has closed it for a user it no
// longer has. Answers false, and opens nothing, for a page without the run's token.
export function connect(onMessage, onOnline, onSignedOut) {
  if (!token) return false;
  listeners = { onMessage, onOnline, onSignedOut };
  for (const event of waiting.splice(0)) event();
  return true;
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
