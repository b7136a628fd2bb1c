// The site tools: whether the host is busy, the last writes of the node whose sheet is open, backing up,
// restoring, comparing and applying a configuration, values per node from a table, and the audit log.

import { confirmChanges } from './backups.js';
import { api, apiWithHeaders, sentAt, unanswered, unansweredFor } from './connection.js';
import { $, download, el } from './dom.js';
import {
  fmtStamp,
  hexBytes,
  inputTime,
  jobNodeLine,
  jobNodeVerdict,
  jobSummary,
  nvCount,
  syncSummary,
  verdictOf,
  writeLine,
  writeOutcome,
} from './format.js';
import { nodeById, openNode, site } from './state.js';

let backup = null; // the backup the tools use: taken from a node, or loaded from a file
let running = null; // the id of the apply job under way, whose panel shows it

// The host is busy when it has not answered what it was sent for more than BUSY_AFTER and node
// transactions are under way: on a slow channel each of the plug-in's calls holds up the host's one UI
// thread. Whether they are is asked of the server's network thread, which answers while the UI thread
// waits, a little before, so that the note and a busy cursor over the windows show as that time passes;
// they go as soon as the host answers.
const BUSY_AFTER = 150; // ms
const ASK_AFTER = 100; // ms
const BUSY_LOOK = 16; // ms between looks at whether the host has answered: about a frame
const BUSY_ASK = 100; // ms at the least between questions to the host

function showBusy(busy) {
  $('#busy').hidden = !busy;
  document.body.classList.toggle('host-busy', busy);
}

function watchBusy() {
  let asking = false;
  let asked = 0; // when the host was last asked
  let idleAfter = -1; // the input after which the host was found waiting for no node: not asked again
  let nodeWait = false; // the host said, since it last answered, that node transactions are under way
  setInterval(async () => {
    if (!unanswered()) {
      nodeWait = false;
      showBusy(false);
      return;
    }
    if (unansweredFor(BUSY_AFTER)) showBusy(nodeWait);
    if (asking || !unansweredFor(ASK_AFTER) || idleAfter === sentAt() || Date.now() - asked < BUSY_ASK)
      return;
    asking = true;
    asked = Date.now();
    const since = sentAt();
    try {
      const a = await api('GET', '/api/activity');
      if (!a.transactions) idleAfter = since;
      nodeWait = a.transactions > 0 && unanswered();
      if (unansweredFor(BUSY_AFTER)) showBusy(nodeWait);
    } catch {
      // the connection's own note covers a host that is gone
    }
    asking = false;
  }, BUSY_LOOK);
}

// ---- the last writes beside the sheet --------------------------------------------------------------------

// The last writes of the node whose sheet is open, beside the sheet: the host pushes them in the node's
// entry (`writes`, newest first) as each lands, so a Write shows here at once; a Write the node refused
// shows here although the tab says nothing.
function showWrites(open) {
  const list = $('#activity ol');
  list.textContent = '';
  for (const w of open.writes || []) {
    list.append(el('li', { className: w.ok ? 'ok' : 'failed', textContent: writeLine(w) }));
  }
  // The last write, when it failed, is said in words where assistive technology hears it.
  const why = $('#activity .why');
  const w = open.lastWrite;
  why.hidden = !(w && !w.ok);
  why.textContent = why.hidden ? '' : writeOutcome(w);
}

// Shows the strip while a node's sheet is open, with that node's last writes.
export function updateActivity() {
  const open = site.sheetOpen && openNode();
  $('#activity').hidden = !open;
  if (open) showWrites(open);
}

// ---- backup, restore, compare, apply ---------------------------------------------------------------------

function showBackup() {
  $('#backup-info').textContent = backup
    ? `Backup of "${backup.nodeName}" (${backup.programId}), taken ${fmtStamp(backup.taken)}: ${backup.nvs.length} NVs`
    : 'No backup loaded.';
  updateTools();
}

function chosenIds() {
  return site.nodes.filter((n) => site.chosen.has(n.id)).map((n) => n.id);
}

// While a node's sheet is open, the sheet alone writes it: restore and apply leave that node alone (the
// host refuses them), and say so before the user starts.
export function updateTools() {
  const n = site.chosen.size;
  const sheet = site.sheetOpen && openNode();
  const open = sheet && site.chosen.has(sheet.id) ? sheet : null;
  $('#chosen-count').textContent = `${n} node${n === 1 ? '' : 's'} chosen`;
  $('#do-backup').disabled = n !== 1;
  $('#do-restore').disabled = n !== 1 || !backup || !!open;
  $('#do-compare').disabled = !(n === 2 || (n === 1 && backup));
  $('#do-apply').disabled = n === 0 || !backup || running !== null || !!open;
  $('#do-table').disabled = running !== null || !$('#table-field').value || !$('#table-text').value.trim();
  for (const b of document.querySelectorAll('#jobs .job-retry')) b.disabled = running !== null;
  // A link, so that the report opens as a page of its own to print; it names nothing while no node is chosen.
  const report = $('#do-report');
  if (n === 0) report.removeAttribute('href');
  else report.href = `report.html?nodes=${chosenIds().join(',')}`;
  report.setAttribute('aria-disabled', String(n === 0));
  $('#do-sync').disabled = n === 0;
  const note = $('#tool-note');
  note.hidden = !open;
  note.textContent = open
    ? `The property sheet of "${open.name}" is open: restore and apply leave that node alone until the sheet is closed, so that its next Write does not undo them.`
    : '';
}

function toolStatus(text) {
  $('#tool-status').textContent = text;
}

function resultTable(perNode) {
  const t = el('table', { className: 'results' });
  t.append(
    el(
      'tr',
      {},
      el('th', { textContent: 'Node' }),
      el('th', { textContent: 'Result' }),
      el('th', { textContent: 'NVs' }),
    ),
  );
  for (const r of perNode) {
    const nvs = el('td');
    for (const nv of r.nvs || []) {
      nvs.append(
        el('span', {
          className: 'nv ' + nv.result.replace(/ /g, '-'),
          textContent: `NV ${nv.index} ${nv.name}: ${nv.result}`,
        }),
      );
    }
    const tr = el(
      'tr',
      { className: r.success ? 'ok' : 'failed' },
      el('td', { textContent: r.name }),
      el('td', { className: 'verdict', textContent: r.verdict }),
      nvs,
    );
    if (r.partWritten) tr.classList.add('part-written');
    tr.dataset.node = r.node;
    t.append(tr);
  }
  return t;
}

async function takeBackup() {
  const n = nodeById(chosenIds()[0]);
  try {
    backup = await api('GET', `/api/nodes/${n.id}/config`);
    showBackup();
    download(`${n.name}.rx4config.json`, JSON.stringify(backup, null, 2), 'application/json');
    toolStatus(`Backed up "${n.name}".`);
  } catch (e) {
    toolStatus(`Backup of "${n.name}" failed: ${e.message}`);
  }
}

async function restore() {
  const n = nodeById(chosenIds()[0]);
  $('#results').textContent = '';
  try {
    // Nothing is written before the user has seen what would change.
    if (!(await confirmChanges({ node: n.id, backup }, `Restore the backup to "${n.name}"?`, 'Restore'))) {
      toolStatus('The restore was not made.');
      return;
    }
    toolStatus(`Restoring "${n.name}"…`);
    const r = await api('PUT', `/api/nodes/${n.id}/config`, backup);
    const row = { node: n.id, name: n.name, nvs: r.nvs, success: r.success, verdict: verdictOf(r) };
    $('#results').append(resultTable([row]));
    toolStatus(
      r.success
        ? `Restored "${n.name}": every NV written and verified.`
        : `The restore of "${n.name}" did not succeed.`,
    );
  } catch (e) {
    toolStatus(`Restore refused: ${e.message}`);
  }
}

// Sets the chosen nodes' clocks to the PC clock, one node after another; each write is in the audit log.
async function syncClocks() {
  const ids = chosenIds();
  toolStatus(`Setting the clocks of ${ids.length} node${ids.length === 1 ? '' : 's'}…`);
  $('#results').textContent = '';
  try {
    const r = await api('POST', '/api/sync', { nodes: ids });
    const rows = r.nodes.map((x) => ({
      node: x.node,
      name: x.name,
      success: x.ok,
      verdict: x.ok ? `clock set to ${x.pcTime}` : x.result,
    }));
    $('#results').append(resultTable(rows));
    toolStatus(syncSummary(r));
  } catch (e) {
    toolStatus(`Sync refused: ${e.message}`);
  }
}

async function compare() {
  const ids = chosenIds();
  const names = ids.map((id) => nodeById(id).name);
  try {
    const r =
      ids.length === 2
        ? await api('GET', `/api/compare?a=${ids[0]}&b=${ids[1]}`)
        : await api('POST', `/api/nodes/${ids[0]}/compare`, backup);
    const other = ids.length === 2 ? `"${names[1]}"` : `the backup of "${backup.nodeName}"`;
    const out = $('#compare-result');
    out.textContent = '';
    out.append(
      el('h3', {
        textContent: `"${names[0]}" against ${other}: ${r.differences.length ? r.differences.length + ' NVs differ' : 'no differences'}`,
      }),
    );
    for (const d of r.differences) {
      const bytes = (hex) => {
        const span = el('code');
        for (const b of hexBytes(hex, d.bytes))
          span.append(el('span', { className: b.differs ? 'differs' : '', textContent: b.text }), ' ');
        return span;
      };
      const item = el(
        'div',
        { className: 'difference' },
        el('strong', { textContent: `NV ${d.index} ${d.name}` }),
        el('div', {}, bytes(d.a)),
        el('div', {}, bytes(d.b)),
        el('ul', {}, ...d.fields.map((f) => el('li', { className: 'field', textContent: f }))),
      );
      item.dataset.nv = d.index;
      out.append(item);
    }
    toolStatus('');
  } catch (e) {
    toolStatus(`Compare failed: ${e.message}`);
  }
}

async function applyJob() {
  const groups = [...document.querySelectorAll('#apply-groups input:checked')].map((b) => b.value);
  const body = { backup, nodes: chosenIds(), parallel: Number($('#apply-parallel').value) || 8 };
  if (groups.length) body.groups = groups;
  try {
    const question = `Apply the backup to ${body.nodes.length} node${body.nodes.length === 1 ? '' : 's'}?`;
    if (!(await confirmChanges({ apply: body }, question, 'Apply'))) {
      toolStatus('The apply was not made.');
      return;
    }
    const r = await api('POST', '/api/apply', body);
    startJob(r.job);
  } catch (e) {
    toolStatus(`Apply refused: ${e.message}`);
  }
}

// ---- values per node ---------------------------------------------------------------------------------

// The settings a table may set, as the host names them.
async function loadTableFields() {
  try {
    const { fields } = await api('GET', '/api/apply/fields');
    $('#table-field').replaceChildren(
      ...fields.map((f) => el('option', { value: f.nv, textContent: `${f.name} (${f.unit})` })),
    );
  } catch (e) {
    toolStatus(`The fields of a table could not be read: ${e.message}`);
  }
  updateTools();
}

async function loadTableFile(e) {
  const file = e.target.files[0];
  if (!file) return;
  $('#table-text').value = await file.text();
  e.target.value = '';
  toolStatus(`Loaded ${file.name}.`);
  updateTools();
}

// The host reads the table, row by row, and refuses it whole, naming the row, when a row is wrong: then
// nothing is written. A sound table is shown first, each node with its own value, as an apply is.
async function applyTable() {
  const body = {
    table: { nv: Number($('#table-field').value), text: $('#table-text').value },
    parallel: Number($('#apply-parallel').value) || 8,
  };
  try {
    if (!(await confirmChanges({ apply: body }, "Apply the table's values?", 'Apply'))) {
      toolStatus('The values were not applied.');
      return;
    }
    const r = await api('POST', '/api/apply', body);
    toolStatus('');
    startJob(r.job);
  } catch (e) {
    toolStatus(`Values refused: ${e.message}`);
  }
}

// Each job has a panel of its own, newest first: its progress while it runs, then its results, a retry
// of the nodes it did not write and verify, and a button that closes it.
function jobPanel(id, retryOf) {
  const title = el('h3', {
    id: `job-${id}-title`,
    textContent: retryOf ? `Apply job ${id}: the failed nodes of job ${retryOf} again` : `Apply job ${id}`,
  });
  const cancel = el('button', { type: 'button', className: 'job-cancel', textContent: 'Cancel' });
  const close = el('button', { type: 'button', className: 'job-close', textContent: '×', hidden: true });
  close.setAttribute('aria-label', `Close job ${id}`);
  const progress = el('progress', { className: 'job-progress', max: 1, value: 0 });
  progress.setAttribute('aria-labelledby', title.id);
  const line = el('p', { className: 'job-status' });
  line.setAttribute('role', 'status');
  const retry = el('button', {
    type: 'button',
    className: 'job-retry',
    textContent: 'Retry the failed nodes',
    hidden: true,
  });
  const panel = el(
    'section',
    { className: 'job' },
    el('div', { className: 'job-head' }, title, cancel, close),
    progress,
    el('ol', { className: 'job-nodes' }),
    line,
    el('div', { className: 'job-results' }),
    retry,
  );
  panel.dataset.job = id;
  panel.setAttribute('aria-labelledby', title.id);
  cancel.addEventListener('click', () => api('DELETE', `/api/jobs/${id}`).catch(() => {}));
  close.addEventListener('click', () => {
    if (panel.contains(document.activeElement)) $('#do-apply').focus();
    panel.remove();
  });
  retry.addEventListener('click', () => retryJob(id));
  $('#jobs').prepend(panel);
  return panel;
}

function startJob(id, retryOf) {
  running = id;
  updateTools();
  pollJob(jobPanel(id, retryOf), id);
}

async function retryJob(id) {
  try {
    const r = await api('POST', `/api/jobs/${id}/retry`);
    startJob(r.job, r.retryOf);
  } catch (e) {
    toolStatus(`Retry refused: ${e.message}`);
  }
}

async function pollJob(panel, id) {
  if (!panel.isConnected && running !== id) return;
  const part = (c) => panel.querySelector(c);
  let r;
  try {
    r = await api('GET', `/api/jobs/${id}`);
  } catch (e) {
    part('.job-status').textContent = e.message;
    if (running === id) running = null;
    updateTools();
    return;
  }
  part('.job-progress').value = r.total ? r.done / r.total : 0;
  const list = part('.job-nodes');
  list.textContent = '';
  for (const n of r.nodes) {
    const bar = el('progress', { max: 1, value: n.total ? n.done / n.total : 0 });
    bar.setAttribute('aria-label', `${n.name}: ${nvCount(n)}`);
    const li = el('li', {}, el('span', { textContent: `${jobNodeLine(n)} ` }), bar);
    li.dataset.node = n.node;
    list.append(li);
  }
  if (!r.finished) {
    part('.job-status').textContent =
      `Applying: ${r.done} of ${r.total} NVs${r.cancelled ? ', cancelling…' : ''}`;
    setTimeout(() => pollJob(panel, id), 250);
    return;
  }
  running = null;
  part('.job-cancel').hidden = true;
  part('.job-close').hidden = false;
  part('.job-retry').hidden = r.nodes.every((n) => n.success);
  updateTools();
  const rows = r.nodes.map((n) => ({
    node: n.node,
    name: n.name,
    nvs: n.nvs,
    success: n.success,
    partWritten: n.partWritten,
    verdict: jobNodeVerdict(n),
  }));
  part('.job-results').replaceChildren(resultTable(rows));
  part('.job-status').textContent = jobSummary(r);
}

async function loadBackupFile(e) {
  const file = e.target.files[0];
  if (!file) return;
  try {
    const j = JSON.parse(await file.text());
    if (!j || typeof j !== 'object' || !Array.isArray(j.nvs)) throw new Error('not a backup');
    backup = j;
    showBackup();
    toolStatus(`Loaded ${file.name}.`);
  } catch (err) {
    toolStatus(`${file.name} is not a backup: ${err.message}`);
  }
}

// ---- the audit log ---------------------------------------------------------------------------------------

// The audit log, newest first, with its filters.
function logQuery() {
  const q = new URLSearchParams();
  for (const [id, key] of [
    ['#log-node', 'node'],
    ['#log-nv', 'nv'],
    ['#log-op', 'op'],
    ['#log-who', 'who'],
  ]) {
    const v = $(id).value.trim();
    if (v) q.set(key, v);
  }
  if ($('#log-failures').checked) q.set('failures', '1');
  // The boxes name whole seconds, each end in: "to" takes the whole of its second.
  const from = inputTime($('#log-from').value),
    to = inputTime($('#log-to').value);
  if (from !== null) q.set('from', String(from));
  if (to !== null) q.set('to', String(to + 999));
  return q;
}

let logAsked = 0; // counts the log's queries, so that only the newest one's answer is shown

async function refreshLog() {
  const q = logQuery();
  q.set('limit', '200');
  const asked = ++logAsked;
  try {
    const entries = await api('GET', '/api/log?' + q);
    if (asked !== logAsked) return;
    const body = $('#log tbody');
    body.textContent = '';
    for (const e of entries) {
      const tr = el('tr', { className: e.ok ? '' : 'failed' });
      for (const v of [
        fmtStamp(e.time),
        e.node,
        e.who,
        e.op,
        e.nv,
        e.length,
        e.ok ? 'ok' : 'failed',
        e.hex,
        e.before ?? '',
        e.change ?? '',
      ]) {
        tr.append(el('td', { textContent: v }));
      }
      body.append(tr);
    }
    $('#log-status').textContent = `${entries.length} entries`;
  } catch (e) {
    if (asked === logAsked) $('#log-status').textContent = e.message;
  }
}

// The whole log as one file: the host answers a page at a time, and X-Next-Before names the next.
async function exportLog() {
  const q = logQuery();
  q.set('format', 'csv');
  const parts = [];
  try {
    for (;;) {
      const { data, headers } = await apiWithHeaders('GET', '/api/log?' + q);
      parts.push(parts.length ? data.slice(data.indexOf('\n') + 1) : data);
      const next = headers.get('X-Next-Before');
      if (!next) break;
      q.set('before', next);
      $('#log-status').textContent = `Exporting… ${parts.length * 10000} entries so far`;
    }
    download('rx4-audit.csv', parts.join(''), 'text/csv');
    $('#log-status').textContent = '';
  } catch (e) {
    $('#log-status').textContent = e.message;
  }
}

export function setUpTools() {
  watchBusy();
  $('#do-backup').addEventListener('click', takeBackup);
  $('#do-restore').addEventListener('click', restore);
  $('#do-compare').addEventListener('click', compare);
  $('#do-apply').addEventListener('click', applyJob);
  $('#do-sync').addEventListener('click', syncClocks);
  $('#backup-file').addEventListener('change', loadBackupFile);
  $('#do-table').addEventListener('click', applyTable);
  $('#table-file').addEventListener('change', loadTableFile);
  $('#table-text').addEventListener('input', updateTools);
  for (const id of ['#log-node', '#log-nv', '#log-op', '#log-who', '#log-failures', '#log-from', '#log-to'])
    $(id).addEventListener('change', refreshLog);
  $('#log-refresh').addEventListener('click', refreshLog);
  $('#log-export').addEventListener('click', exportLog);
  showBackup();
  loadTableFields();
  // The log holds what it holds when the page opens; Refresh and the filters ask again.
  refreshLog();
}
