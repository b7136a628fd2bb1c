// The backups the host keeps: their list and its filters, backing up the whole site or one node,
// uploading and downloading a backup file, a restore from any of them, and the undo of a restore or an
// apply. Nothing is written before the user has seen what would change, node by node and field by field,
// and confirmed it.

import { api } from './connection.js';
import { $, download, el } from './dom.js';
import { fmtStamp, jobNodeVerdict } from './format.js';
import { nodeById, site } from './state.js';

const KINDS = { restore: 'restore', apply: 'apply', undo: 'undo' };
let shownJobs = ''; // the jobs as last drawn

function say(text) {
  $('#backups-status').textContent = text;
}

const nodeName = (id, fallback) => nodeById(id)?.name ?? fallback ?? `node ${id}`;
// A job's nodes by name, the first few of a large one.
const nodeNames = (ids) =>
  ids.length > 4
    ? `${ids
        .slice(0, 3)
        .map((id) => nodeName(id))
        .join(', ')} and ${ids.length - 3} more`
    : ids.map((id) => nodeName(id)).join(', ');

// The node list's nodes in the node filter, once the host has said which there are.
function fillNodes() {
  const select = $('#backups-node');
  if (select.options.length - 1 === site.nodes.length) return;
  const chosen = select.value;
  select.textContent = '';
  select.append(el('option', { value: '', textContent: 'any' }));
  for (const n of site.nodes) select.append(el('option', { value: String(n.id), textContent: n.name }));
  select.value = chosen;
  updateButtons();
}

function chosenNode() {
  const v = $('#backups-node').value;
  return v ? Number(v) : null;
}

function updateButtons() {
  const none = chosenNode() === null;
  $('#backups-one').disabled = none;
  $('#backups-upload').disabled = none;
}

function listQuery() {
  const q = new URLSearchParams();
  if (chosenNode() !== null) q.set('node', String(chosenNode()));
  const name = $('#backups-name').value.trim();
  if (name) q.set('name', name);
  for (const [id, key] of [
    ['#backups-from', 'from'],
    ['#backups-to', 'to'],
  ]) {
    const v = $(id).value;
    if (v) q.set(key, String(new Date(v).getTime()));
  }
  return q;
}

// ---- confirming -------------------------------------------------------------------------------------------

// Shows the dialog with its title and content; true once the user presses go, false when they cancel.
function confirmDialog(title, content, go) {
  const dialog = $('#backups-confirm');
  $('#backups-confirm-title').textContent = title;
  const changes = $('#backups-changes');
  changes.textContent = '';
  changes.append(...content);
  $('#backups-go').textContent = go;
  return new Promise((resolve) => {
    const done = (answer) => {
      $('#backups-go').onclick = null;
      $('#backups-cancel').onclick = null;
      dialog.onclose = null;
      if (dialog.open) dialog.close();
      resolve(answer);
    };
    $('#backups-go').onclick = () => done(true);
    $('#backups-cancel').onclick = () => done(false);
    dialog.onclose = () => done(false);
    dialog.showModal();
    $('#backups-cancel').focus();
  });
}

// What the preview says would change, node by node and field by field.
function changeList(preview) {
  const out = preview.changes
    ? [el('p', { textContent: 'Each field as the node holds it now ≠ as it would be written:' })]
    : [];
  for (const n of preview.nodes) {
    const part = el('div', { className: 'node-changes' }, el('h4', { textContent: n.name }));
    part.dataset.node = n.node;
    if (n.error) {
      part.append(el('p', { textContent: `Not read: ${n.error}` }));
    } else if (!n.differences.length) {
      part.append(el('p', { textContent: 'Nothing would change: the node holds these values.' }));
    } else {
      const list = el('ul');
      for (const d of n.differences) {
        for (const f of d.fields) {
          const li = el('li', { className: 'field', textContent: `NV ${d.index} ${d.name}: ${f}` });
          li.dataset.nv = d.index;
          list.append(li);
        }
      }
      part.append(list);
    }
    out.push(part);
  }
  return out;
}

// Asks the host what the request would change (a restore: {node, backup} or {entry}; an apply: {apply}),
// shows it, and answers whether the user confirmed it. Nothing is written by the host for the preview.
export async function confirmChanges(request, question, go) {
  const preview = await api('POST', '/api/preview', request);
  const count = preview.changes
    ? `${preview.changes} NV${preview.changes === 1 ? '' : 's'} would change`
    : 'Nothing would change';
  return confirmDialog(`${question} ${count}`, changeList(preview), go);
}

// ---- results ------------------------------------------------------------------------------------------------

function showResults(nodes) {
  const out = $('#backups-results');
  out.textContent = '';
  const list = el('ul');
  for (const n of nodes) {
    const li = el('li', { className: n.success ? 'ok' : 'failed', textContent: `${n.name}: ${n.verdict}` });
    li.dataset.node = n.node;
    list.append(li);
  }
  out.append(list);
}

// Polls a job until it has finished; progress is called with each answer.
async function finished(job, progress) {
  for (;;) {
    const r = await api('GET', `/api/jobs/${job}`);
    if (r.finished) return r;
    progress(r);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

// ---- the list of backups ------------------------------------------------------------------------------------

async function refreshBackups() {
  fillNodes();
  let list;
  try {
    list = await api('GET', '/api/backups?' + listQuery());
  } catch (e) {
    say(`The backups could not be listed: ${e.message}`);
    return;
  }
  const body = $('#backups-list tbody');
  body.textContent = '';
  for (const b of list) {
    const label = `"${b.name}" of ${nodeName(b.node, b.nodeKey)}`;
    const button = (text, action) =>
      el('button', {
        type: 'button',
        textContent: text,
        ariaLabel: `${text} ${label}`,
        onclick: () => action(b),
      });
    const restoreButton = button('Restore…', restoreEntry);
    restoreButton.disabled = !b.node;
    const tr = el(
      'tr',
      {},
      el('td', { textContent: fmtStamp(b.time) }),
      el('td', { textContent: b.node ? nodeName(b.node) : `${b.nodeKey} (no longer in the site)` }),
      el('td', { textContent: b.name }),
      el('td', { textContent: b.user }),
      el('td', { textContent: b.note }),
      el('td', {}, button('Download', downloadEntry), ' ', restoreButton, ' ', button('Delete', deleteEntry)),
    );
    tr.dataset.backup = b.id;
    tr.dataset.node = b.node;
    body.append(tr);
  }
  if (!list.length) body.append(el('tr', {}, el('td', { colSpan: 6, textContent: 'No backups.' })));
}

function newEntry() {
  const body = {};
  const name = $('#backups-new-name').value.trim();
  const note = $('#backups-new-note').value.trim();
  if (name) body.name = name;
  if (note) body.note = note;
  return body;
}

async function backUpSite() {
  $('#backups-site').disabled = true;
  try {
    const { job } = await api('POST', '/api/backups', newEntry());
    const r = await finished(job, (p) => say(`Backing up the site: ${p.done} of ${p.total} nodes…`));
    showResults(
      r.nodes.map((n) => ({ node: n.node, name: n.name, success: n.success, verdict: n.result ?? '' })),
    );
    say(
      r.failed
        ? `Backed up ${r.verified} nodes; ${r.failed} could not be backed up.`
        : `Backed up the whole site: ${r.verified} nodes.`,
    );
  } catch (e) {
    say(`The backup of the site failed: ${e.message}`);
  }
  $('#backups-site').disabled = false;
  refreshBackups();
}

async function backUpOne() {
  const id = chosenNode();
  try {
    const b = await api('POST', `/api/nodes/${id}/backups`, newEntry());
    say(`Backed up ${nodeName(id)} as "${b.name}".`);
  } catch (e) {
    say(`The backup of ${nodeName(id)} failed: ${e.message}`);
  }
  refreshBackups();
}

async function upload(e) {
  const file = e.target.files[0];
  const id = chosenNode();
  if (!file || id === null) return;
  e.target.value = '';
  try {
    const body = { ...newEntry(), backup: JSON.parse(await file.text()) };
    body.name ??= file.name.replace(/\.json$/i, '');
    await api('POST', `/api/nodes/${id}/backups`, body);
    say(`Kept ${file.name} as a backup of ${nodeName(id)}.`);
  } catch (err) {
    say(`${file.name} was not kept: ${err.message}`);
  }
  refreshBackups();
}

async function downloadEntry(b) {
  try {
    const doc = await api('GET', `/api/backups/${b.id}`);
    download(`backup-${b.id}.rx4config.json`, JSON.stringify(doc, null, 2), 'application/json');
  } catch (e) {
    say(`Backup "${b.name}" could not be downloaded: ${e.message}`);
  }
}

async function deleteEntry(b) {
  const text = el('p', {
    textContent: `Taken ${fmtStamp(b.time)} by ${b.user}. A deleted backup cannot be had back.`,
  });
  if (
    !(await confirmDialog(
      `Delete the backup "${b.name}" of ${nodeName(b.node, b.nodeKey)}?`,
      [text],
      'Delete',
    ))
  )
    return;
  try {
    await api('DELETE', `/api/backups/${b.id}`);
    say(`Deleted the backup "${b.name}".`);
  } catch (e) {
    say(`The backup "${b.name}" was not deleted: ${e.message}`);
  }
  refreshBackups();
}

async function restoreEntry(b) {
  const target = nodeName(b.node);
  let confirmed;
  try {
    confirmed = await confirmChanges({ entry: b.id }, `Restore "${b.name}" to ${target}?`, 'Restore');
  } catch (e) {
    say(`The restore cannot be previewed: ${e.message}`);
    return;
  }
  say('');
  if (!confirmed) {
    say('The restore was not made.');
    return;
  }
  try {
    say(`Restoring "${b.name}" to ${target}…`);
    const r = await api('POST', `/api/backups/${b.id}/restore`);
    showResults([
      {
        node: b.node,
        name: target,
        success: r.success,
        verdict: r.success ? 'written and verified' : 'failed',
      },
    ]);
    say(
      r.success
        ? `Restored "${b.name}" to ${target}: every NV written and verified (job ${r.job}).`
        : `The restore of "${b.name}" to ${target} did not succeed (job ${r.job}).`,
    );
  } catch (e) {
    say(`Restore refused: ${e.message}`);
  }
  refreshJobs();
}

// ---- the jobs that wrote, and their undo ------------------------------------------------------------------

function jobResult(j) {
  if (!j.finished) return 'running';
  const result = j.success
    ? 'written and verified'
    : `${j.verified} verified, ${j.nodes.length - j.verified} not`;
  if (j.undoneBy) return `${result}; undone by job ${j.undoneBy}`;
  if (j.undoing) return `${result}; being undone by job ${j.undoing}`;
  return j.undone ? `${result}; undone on ${j.undone.length} of its nodes` : result;
}

async function refreshJobs() {
  let jobs;
  try {
    jobs = await api('GET', '/api/jobs');
  } catch (e) {
    say(`The jobs could not be listed: ${e.message}`);
    return;
  }
  // Drawn again only when it changed, so that the periodic refresh moves no button from under the pointer.
  const text = JSON.stringify(jobs);
  if (text === shownJobs) return;
  shownJobs = text;
  const body = $('#jobs-list tbody');
  body.textContent = '';
  for (const j of jobs.filter((x) => KINDS[x.kind]).slice(0, 10)) {
    const what = j.title ?? KINDS[j.kind];
    const undo = el('button', {
      type: 'button',
      textContent: 'Undo',
      ariaLabel: `Undo job ${j.job}`,
      disabled: !j.finished || !!j.undoneBy || !!j.undoing,
      onclick: () => undoJob(j, false),
    });
    const names = nodeNames(j.nodes);
    const tr = el(
      'tr',
      {},
      el('td', { textContent: String(j.job) }),
      el('td', { textContent: fmtStamp(j.time) }),
      el('td', { textContent: what }),
      el('td', { textContent: names }),
      el('td', { textContent: jobResult(j) }),
      el('td', {}, undo),
    );
    tr.dataset.job = j.job;
    body.append(tr);
  }
  if (!body.children.length)
    body.append(el('tr', {}, el('td', { colSpan: 6, textContent: 'No restore or apply yet.' })));
}

async function undoJob(j, force) {
  const names = nodeNames(j.nodes);
  const text = el('p', {
    textContent: force
      ? `Writes back, on ${names}, the values from before job ${j.job}, also where a value has changed since.`
      : `Writes back, on ${names}, the values the audit log recorded before job ${j.job} wrote them, and reads them back. A node whose values changed again since is left alone.`,
  });
  const title = `${force ? 'Undo anyway' : 'Undo'} job ${j.job} (${j.title ?? KINDS[j.kind]})?`;
  if (!(await confirmDialog(title, [text], force ? 'Undo anyway' : 'Undo'))) return;
  try {
    const { job } = await api('POST', `/api/jobs/${j.job}/undo`, force ? { force: true } : undefined);
    const r = await finished(job, (p) => say(`Undoing job ${j.job}: ${p.done} of ${p.total} NVs…`));
    showResults(
      r.nodes.map((n) => ({ node: n.node, name: n.name, success: n.success, verdict: jobNodeVerdict(n) })),
    );
    const refused = r.nodes.filter((n) => (n.result ?? '').startsWith('refused'));
    say(
      r.success
        ? `Undid job ${j.job} (job ${job}): every value written back and verified.`
        : `The undo of job ${j.job} (job ${job}) did not succeed: ${r.verified} verified, ${r.nodes.length - r.verified} not.`,
    );
    if (refused.length) {
      const again = el('button', {
        type: 'button',
        textContent: `Undo job ${j.job} anyway`,
        onclick: () => undoJob(j, true),
      });
      $('#backups-results').append(again);
    }
  } catch (e) {
    say(`The undo of job ${j.job} was refused: ${e.message}`);
  }
  refreshJobs();
}

export function setUpBackups() {
  $('#backups-refresh').addEventListener('click', () => {
    refreshBackups();
    refreshJobs();
  });
  for (const id of ['#backups-node', '#backups-name', '#backups-from', '#backups-to'])
    $(id).addEventListener('change', refreshBackups);
  $('#backups-node').addEventListener('change', updateButtons);
  $('#backups').addEventListener('focusin', fillNodes);
  $('#backups-site').addEventListener('click', backUpSite);
  $('#backups-one').addEventListener('click', backUpOne);
  $('#backups-upload').addEventListener('change', upload);
  // Listed once the host has said which nodes there are, so that the rows name them.
  const first = setInterval(() => {
    if (!site.nodes.length) return;
    clearInterval(first);
    refreshBackups();
    refreshJobs();
    // The jobs of the Configuration card and of other browsers show up too.
    setInterval(refreshJobs, 5000);
  }, 200);
}
