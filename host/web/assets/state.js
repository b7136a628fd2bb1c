// What the host last said of the site: its nodes, their pictures, whether a plug-in window is open, how
// many browsers are connected and who is signed in here; and the nodes the user has ticked for the site tools. The host's snapshot
// and frames set it (app.js), the node list draws it, and the site tools and the trends read it.
//
// A node's entry leaves out the fields that most nodes have at one value: a node without "plugIn",
// "trends" or "online" has a plug-in, has trends and is online; one without "open" is not open, and one
// without "problem" has none. An update that brings a field back to that value says so.

import { SiteClock } from './clock.js';

export const site = {
  nodes: [],
  clock: new SiteClock(), // the site's time, which runs faster than real time under --speed
  pictures: {}, // each distinct picture of the nodes once, by the key a node's "picture" names
  sheetOpen: false,
  clients: 1,
  user: { name: '', role: 'technician' }, // who is signed in on this page
  chosen: new Set(), // node ids ticked for a job
};

// A viewer's page shows the buttons that write to a node disabled; the host refuses their writes anyway.
export const VIEWER_WRITES = 'Viewers cannot write to nodes: sign in as a technician to write.';
export const mayWrite = () => site.user.role !== 'viewer';

const byId = new Map(); // node id -> its entry in site.nodes
let openId = null; // the node whose entry says it is open

// The whole node list, as a snapshot or a {"nodes"} entry gives it.
export function setNodes(list) {
  site.nodes = list;
  byId.clear();
  openId = null;
  for (const n of list) {
    byId.set(n.id, n);
    if (n.open) openId = n.id;
  }
}

// One node's changed fields, as a {"node"} entry gives them; answers the node, or undefined for one the
// page does not know.
export function updateNode(entry) {
  const n = byId.get(entry.id);
  if (!n) return undefined;
  Object.assign(n, entry);
  if (entry.open === true) openId = n.id;
  else if (entry.open === false && openId === n.id) openId = null;
  return n;
}

export const nodeById = (id) => byId.get(id);

// The node whose property sheet is open, if any.
export const openNode = () => (openId === null ? undefined : byId.get(openId));
