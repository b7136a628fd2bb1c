// The backups kept on the host, in chromium: the whole site backed up in one step, the list and its
// filter, a restore that shows what it would change before it writes, and its undo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, OWNER } from './helpers.mjs';

const status = (page) => page.locator('#backups-status').textContent();
const waitStatus = (page, start) =>
  page.waitForFunction((s) => document.querySelector('#backups-status').textContent.startsWith(s), start);

test('the whole site backed up, a setting changed, the restore previewed and confirmed, then undone', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.waitForSelector('#jobs-list tbody tr');

  await page.fill('#backups-new-name', 'Handed over');
  await page.click('#backups-site');
  await waitStatus(page, 'Backed up the whole site');
  assert.equal(await status(page), 'Backed up the whole site: 8 nodes.');
  await page.waitForFunction(() => document.querySelectorAll('#backups-list tr[data-backup]').length === 8);

  // The list's filters: one node's backups.
  await page.selectOption('#backups-node', '1');
  await page.waitForFunction(() => document.querySelectorAll('#backups-list tr[data-backup]').length === 1);
  const row = page.locator('#backups-list tr[data-backup]');
  const cells = await row.locator('td').allTextContents();
  assert.deepEqual(cells.slice(1, 4), ['RX4 Room 101', 'Handed over', `${OWNER} via backup`]);
  assert.match(cells[0], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/, 'written as every time the page shows');
  // A name with a space, which the page's query writes as "+": a name that is not there finds nothing, and
  // the name that is finds the backup again.
  await page.fill('#backups-name', 'handed  over');
  await page.locator('#backups-name').dispatchEvent('change');
  await page.waitForFunction(() => document.querySelectorAll('#backups-list tr[data-backup]').length === 0);
  await page.fill('#backups-name', 'handed over');
  await page.locator('#backups-name').dispatchEvent('change');
  await page.waitForFunction(() => document.querySelectorAll('#backups-list tr[data-backup]').length === 1);
  await page.fill('#backups-name', '');
  await page.locator('#backups-name').dispatchEvent('change');
  await page.waitForFunction(() => document.querySelectorAll('#backups-list tr[data-backup]').length === 1);

  // The alarm setpoint of node 1 is changed after the backup; a preview writes nothing.
  assert.equal((await host.api('PUT', '/api/nodes/1/nv/35', { hex: '08FC' })).status, 200);
  await row.locator('button', { hasText: 'Restore…' }).click();
  await page.waitForSelector('#backups-confirm[open]');
  assert.match(await page.locator('#backups-confirm-title').textContent(), /^Restore "Handed over" to RX4 Room 101\? 1 NV would change$/);
  assert.deepEqual(await page.locator('#backups-changes .field').allTextContents(),
    ['NV 35 alarmSetpoint: Alarm setpoint 23.0 °C ≠ 22.0 °C']);
  await page.click('#backups-cancel');
  await waitStatus(page, 'The restore was not made');
  assert.equal((await host.api('GET', '/api/nodes/1/nv/35')).json.hex, '08FC', 'nothing written until confirmed');

  await row.locator('button', { hasText: 'Restore…' }).click();
  await page.waitForSelector('#backups-confirm[open]');
  await page.click('#backups-go');
  await waitStatus(page, 'Restored');
  assert.equal((await host.api('GET', '/api/nodes/1/nv/35')).json.hex, '0898');

  // The restore is a job of its own, which is undone: the setpoint from before it comes back.
  const job = page.locator('#jobs-list tr[data-job]').first();
  await page.waitForFunction(() => document.querySelector('#jobs-list tr[data-job] td:nth-child(3)')?.textContent === 'restore');
  await job.locator('button', { hasText: 'Undo' }).click();
  await page.waitForSelector('#backups-confirm[open]');
  await page.click('#backups-go');
  await waitStatus(page, 'Undid job');
  assert.equal((await host.api('GET', '/api/nodes/1/nv/35')).json.hex, '08FC');
  await page.waitForFunction(() => document.querySelector('#jobs-list tr[data-job] td:nth-child(3)')?.textContent.startsWith('undo of job'));
  const rows = await page.locator('#jobs-list tr[data-job]').evaluateAll((trs) =>
    trs.map((tr) => [tr.children[2].textContent, tr.children[4].textContent, tr.querySelector('button').disabled]));
  assert.equal(rows.length, 2);
  assert.match(rows[0][0], /^undo of job \d+$/);
  assert.equal(rows[0][2], false, 'an undo can be undone');
  assert.match(rows[1][1], /undone by job \d+$/);
  assert.equal(rows[1][2], true, 'undone once');
  const log = (await host.api('GET', '/api/log?who=undo&op=write&nv=35')).json;
  assert.equal(log[0].hex, '08FC', 'the undo is in the audit log');
});
