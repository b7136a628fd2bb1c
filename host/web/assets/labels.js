// Which static texts name a control that has no caption of its own, from the layout of its dialog:
// pure, over window records (kind, text, rect in dialog units) in template order.
//
// Win32's accessibility names such a control by the static text just before it in the template. These
// templates often list their labels apart from their fields (a calendar's day names come before all its
// fields, and the unit after one field comes just before the next), so the text just before is looked
// for where the dialog shows it: the static text to the left on the control's line (not one that stands
// right after another control, which is that control's unit), the group box around it, and the nearest
// text above it in its column, with the column's heading where two controls would otherwise share a
// name. An option button without a caption that shows is named by the text just right of it (its caption
// drawn beside it), else as a field is.

const overlaps = (a0, a1, b0, b1) => a0 < b1 && b0 < a1;
const CLOSE = 6; // dialog units between a control's right edge and a text that belongs to it
const NEAR = 12; // dialog units between a text and the control on its right that it labels, unit or not
// A text right after a control, on its line, is that control's: its unit, or an option button's caption.
const unitOf = (t, c) => overlaps(t.y, t.b, c.y, c.b) && t.x >= c.r - 1 && t.x - c.r <= CLOSE;

// The rectangle a control shows: a combo box's is its edit field, not its drop-down list.
function shown(w) {
  const [x, y, cx, cy] = w.rect;
  return { x, y, r: x + cx, b: y + (w.kind === 'combobox' ? Math.min(cy, 12) : cy) };
}

const isText = (w) => w.kind === 'static' && w.text.trim() !== '';
const isControl = (w) =>
  w.kind === 'edit' || w.kind === 'combobox' || w.kind === 'radio' || w.kind === 'button';

// Whether an option button's caption shows: its box is wider than the mark and has text.
export const captionShows = (w) => w.text.trim() !== '' && w.rect[2] > 12;

// Whether a control needs its name from other windows.
export const needsLabel = (w) =>
  w.kind === 'edit' || w.kind === 'combobox' || (w.kind === 'radio' && !captionShows(w));

// What names the control at index i of siblings: the handles of its label's parts in reading order, and
// the heading of its column, which is added where two controls would otherwise share one name.
function labelsOf(siblings, i, texts, units) {
  const me = shown(siblings[i]);
  if (siblings[i].kind === 'radio') {
    const beside = texts.find((t) => unitOf(t, me));
    if (beside) return { parts: [beside.w.hwnd], heading: null };
  }
  const parts = [];
  const groups = siblings.filter((w) => w.kind === 'groupbox').map((w) => ({ w, ...shown(w) }));
  const holds = (g, r) => g.x <= r.x && g.y <= r.y && g.r >= r.r && g.b >= r.b;
  const controls = siblings.filter(isControl).map(shown);
  const sameLine = (c) => c.y === me.y && c.b === me.b;
  // The text to the left on the control's line, the nearest that is not another's: not a unit (unless it
  // stands between two fields of one line, as "Date [ ] Time [ ]" does), not in a captioned group box that
  // the control is not in, and with nothing between them but controls of the control's own line (a field
  // in a column further right has labels of its own).
  const left = texts
    .filter((t) => overlaps(t.y, t.b, me.y, me.b) && t.r <= me.x + 1)
    .sort((a, b) => b.r - a.r)
    .find(
      (t) =>
        (!units.has(t.w) || (me.x - t.r <= NEAR && controls.some((c) => unitOf(t, c) && sameLine(c)))) &&
        !groups.some((g) => g.w.text.trim() !== '' && holds(g, t) && !holds(g, me)) &&
        controls.every((c) => !(c.x >= t.r && c.r <= me.x && overlaps(c.y, c.b, me.y, me.b)) || sameLine(c)),
    );
  if (left) parts.push(left.w.hwnd);
  const group = groups
    .filter((g) => g.w.text.trim() !== '' && holds(g, me))
    .sort((a, b) => (a.r - a.x) * (a.b - a.y) - (b.r - b.x) * (b.b - b.y))[0];
  if (group) parts.push(group.w.hwnd);
  const above = texts
    .filter((t) => t !== left && !units.has(t.w) && t.b <= me.y + 1 && overlaps(t.x, t.r, me.x, me.r))
    .sort((a, b) => a.y - b.y);
  let heading = null;
  if (above.length) {
    parts.push(above[above.length - 1].w.hwnd);
    if (above.length > 1) heading = above[0].w.hwnd;
  }
  return { parts, heading };
}

// For every control of siblings (one dialog's or page's windows, in template order) that needs a label:
// a Map from its handle to the handles that name it, in reading order. Two controls that would share a
// name are told apart by the headings of their columns.
export function labelControls(siblings) {
  const controls = siblings.filter(isControl).map(shown);
  const texts = siblings.filter(isText).map((w) => ({ w, ...shown(w) }));
  const units = new Set(texts.filter((t) => controls.some((c) => unitOf(t, c))).map((t) => t.w));
  const textOf = new Map(siblings.map((w) => [w.hwnd, w.text.replace(/\s+/g, ' ').trim()]));
  const found = [];
  siblings.forEach((w, i) => {
    if (!needsLabel(w)) return;
    const f = labelsOf(siblings, i, texts, units);
    // A part that says what an earlier one says (a field labelled as its group box is) is said once.
    f.parts = f.parts.filter((h, k) => f.parts.findIndex((o) => textOf.get(o) === textOf.get(h)) === k);
    found.push({ hwnd: w.hwnd, ...f });
  });
  const name = (f) => f.parts.map((h) => textOf.get(h)).join(' ');
  const count = new Map();
  for (const f of found) count.set(name(f), (count.get(name(f)) || 0) + 1);
  const out = new Map();
  for (const f of found) {
    const { parts, heading } = f;
    if (count.get(name(f)) > 1 && heading !== null) parts.splice(parts.length - 1, 0, heading);
    if (parts.length) out.set(f.hwnd, parts);
  }
  return out;
}
