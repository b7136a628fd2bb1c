// The host page: the node list, the plug-in's windows as the host's window model describes them, the
// message boxes, the site tools and the trends. The server holds the truth; this page draws what it is
// told and sends the user's input back in order (connection.js).
//
// The modules: connection.js (the WebSocket with its sequence numbers and acknowledgements, and the HTTP
// API), windows.js (the windows of the DOM contract, their keyboard and names; labels.js finds the texts
// that name a control), boxes.js (message boxes), nodes.js (the node list),
// tools.js (the site tools and the audit log), backups.js (the backups kept on the host and the undo of
// a restore or an apply), sampling.js (whether the sampling keeps its interval),
// trends.js and week.js (the trends panel), state.js (what the host last said of the site), and the pure
// clock.js, format.js, trend-data.js, trend-marks.js and week-bars.js.

import { setUpBackups } from './backups.js';
import { closeBox, clearBoxes, showBox, updateInert } from './boxes.js';
import { connect, connected, drop, pendingCount } from './connection.js';
import { $, LOST, RESTARTED, SIGNED_OUT, banner, status } from './dom.js';
import { nodeChanged, setNodeList, setUpNodes, updateNote, updateSheetOpen } from './nodes.js';
import { setUpSampling } from './sampling.js';
import { site } from './state.js';
import { setUpTools } from './tools.js';
import { setUpTrends, trendHooks } from './trends.js';
import { clearWindows, destroy, hasWindows, releaseInput, settle, windowEntry } from './windows.js';

let instance = null; // the host run the page last saw

// Who is signed in on this page, in the header.
function showUser() {
  const { name, role } = site.user;
  $('#signed-in').textContent = name ? `Signed in as ${name} (${role})` : '';
  $('#signed-in').title =
    role === 'viewer'
      ? 'A viewer opens sheets, reads, compares and looks at trends, and writes nothing.'
      : '';
}

function snapshot(msg) {
  if (instance !== null && msg.instance !== instance && hasWindows()) banner(RESTARTED);
  else banner('');
  instance = msg.instance;
  clearWindows();
  clearBoxes();
  site.sheetOpen = msg.sheetOpen;
  site.clients = msg.clients ?? 1;
  site.user = msg.user ?? { name: '', role: 'technician' };
  showUser();
  site.pictures = msg.pictures || {};
  if (msg.site) site.clock.note(msg.site.now, msg.site.speed);
  showSpeed();
  setNodeList(msg.nodes);
  msg.windows.forEach(windowEntry);
  msg.boxes.forEach(showBox);
  updateInert();
  settle();
}

// A site that runs faster than real time says so, and that the nodes' clocks are told against its clock.
function showSpeed() {
  const fast = site.clock.speed !== 1;
  const note = $('#speed-note');
  note.hidden = !fast;
  note.textContent = fast
    ? `The site runs ${site.clock.speed}× fast: the nodes' clocks are told against the site's clock, and Sync sets them to the PC clock.`
    : '';
}

// One frame: what one task of the host changed, in order.
function frame(entries) {
  for (const e of entries) {
    if (e.hwnd !== undefined) windowEntry(e);
    else if (e.gone !== undefined) destroy(e.gone);
    else if (e.box !== undefined) showBox(e.box);
    else if (e.boxClosed !== undefined) closeBox(e.boxClosed);
    else if (e.nodes !== undefined) setNodeList(e.nodes);
    else if (e.node !== undefined) nodeChanged(e.node);
    else if (e.sheetOpen !== undefined) {
      site.sheetOpen = e.sheetOpen;
      updateSheetOpen();
    } else if (e.clients !== undefined) {
      site.clients = e.clients;
      updateNote();
    }
  }
  settle();
  releaseInput();
}

function handle(msg) {
  if (Array.isArray(msg)) return frame(msg);
  switch (msg.type) {
    case 'snapshot':
      snapshot(msg);
      break;
    // Refused input (a window that another browser has just hidden, say) puts the control back through
    // its acknowledgement and is not worth a word; anything else is shown.
    case 'error':
      if (!msg.input) status(msg.message);
      break;
    default:
      break;
  }
}

function setOnline(online) {
  document.body.classList.toggle('offline', !online);
  $('#connection').textContent = online ? 'connected' : 'disconnected; reconnecting…';
  if (!online) banner(LOST);
  updateInert();
}

// For scripts and tests: how many controls have input the host has not yet acknowledged, whether the
// page is connected, and a way to drop the connection as a network would; and the trends' hooks.
window.rx4View = { pending: pendingCount, connected, drop };
window.rx4Trends = trendHooks;

setUpNodes();
setUpTools();
setUpBackups();
setUpTrends();
setUpSampling();
const signedOut = () => {
  $('#connection').textContent = 'signed out';
  banner(SIGNED_OUT);
};
if (!connect(handle, setOnline, signedOut)) {
  $('#connection').textContent = 'no token';
  status('Open the address that rx4host printed: it holds the token this page needs.');
}
