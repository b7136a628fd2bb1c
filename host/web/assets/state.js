// What the host last said of the site: its nodes, whether a plug-in window is open and how many browsers
// are connected; and the nodes the user has ticked for the site tools. The host's snapshot and frames set
// it (app.js), the node list draws it, and the site tools and the trends read it.

export const site = {
  nodes: [],
  sheetOpen: false,
  clients: 1,
  chosen: new Set(), // node ids ticked for a job
};

export const nodeById = (id) => site.nodes.find((n) => n.id === id);

// The node whose property sheet is open, if any.
export const openNode = () => site.nodes.find((n) => n.open);
