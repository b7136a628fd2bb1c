// What a drop-down combo box selects, as the host's window model decides it (and the system's control
// does), so that the page shows at once what the host will answer: typing into the closed box selects
// nothing, typing into the dropped list or dropping it selects the first item that begins with the text
// (in any case), and Down and Up step one item, stopping at the ends, from that item, or the first,
// when nothing is selected. Pure: no DOM.

// The first item that begins with text, in any case; -1 for none or an empty text.
export function itemBeginning(items, text) {
  if (!text) return -1;
  const lower = text.toLowerCase();
  return items.findIndex((item) => item.toLowerCase().startsWith(lower));
}

// The item Down (step 1) or Up (step -1) selects; -1 for a box without items.
export function stepped(items, sel, text, step) {
  if (!items.length) return -1;
  if (sel < 0) return Math.max(itemBeginning(items, text), 0);
  return Math.min(Math.max(sel + step, 0), items.length - 1);
}
