// The nodes' clocks across the site: the chosen nodes' clocks set from the PC clock at once, and an
// offline node's clock, which shows when it was last read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { OWNER, startHost, openBrowser } from './helpers.mjs';

// The site's clocks and the PC's start an hour and a half apart.
const SITE_TIME = '2024-03-13 15:00:00';
const PC_TIME = '2024-03-13 16:30:00';
const diff = (id) => `tr[data-node="${id}"] td.clock .clock-diff`;
// Waits until node id's clock difference matches the pattern.
const waitForDiff = (page, id, pattern, timeout = 15000) =>
  page.waitForFunction(
    ([sel, source]) => new RegExp(source).test(document.querySelector(sel)?.textContent ?? ''),
    [diff(id), pattern.source],
    { timeout },
  );

// A node's clock record as the API gives it: "YYYY-MM-DD HH:MM:SS".
function clockOf(hex) {
  const b = hex.match(/../g).map((x) => parseInt(x, 16));
  const p = (n) => String(n).padStart(2, '0');
  return `${(b[0] << 8) | b[1]}-${p(b[2])}-${p(b[3])} ${p(b[4])}:${p(b[5])}:${p(b[6])}`;
}

test("the chosen nodes' clocks are set from the PC clock at once, each write logged, the failures named", async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-site-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const site = join(dir, 'site.json');
  const room = (n) => ({ name: `Room ${n}`, programId: '94 52 58 34 5F 32 63 2E' });
  writeFileSync(site, JSON.stringify({ nodes: [room(1), room(2), room(3)] }));
  const host = await startHost(t, ['--site', site, '--sample-every', '1', '--site-time', SITE_TIME, '--pc-time', PC_TIME]);
  assert.equal((await host.api('PUT', '/api/nodes/2/faults', { offline: true })).status, 200);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  // Sampled: node 1 is an hour and a half behind the PC clock.
  await waitForDiff(page, 1, /^−1 h 30 min/);
  assert.equal(await page.isDisabled('#do-sync'), true, 'no node chosen');

  for (const id of [1, 2, 3]) await page.check(`input.choose[data-node="${id}"]`);
  await page.click('#do-sync');
  await page.waitForFunction(() => /^Set the clocks/.test(document.querySelector('#tool-status').textContent));
  assert.equal(
    await page.textContent('#tool-status'),
    'Set the clocks of 2 nodes to the PC clock; 1 node not: "Room 2" (offline: no answer from the node).',
  );
  const rows = await page.locator('#results tr[data-node]').evaluateAll((trs) =>
    trs.map((tr) => [tr.dataset.node, tr.className, tr.querySelector('.verdict').textContent]),
  );
  assert.deepEqual(rows.map(([id, cls]) => [id, cls]), [['1', 'ok'], ['2', 'failed'], ['3', 'ok']]);
  assert.match(rows[0][2], /^clock set to 2024-03-13 16:30:\d\d$/);
  assert.equal(rows[1][2], 'offline: no answer from the node');

  // The nodes' clocks now read the PC's; the offline node's does not.
  for (const id of [1, 3]) {
    const clock = clockOf((await host.api('GET', `/api/nodes/${id}/nv/13`)).json.hex);
    assert.match(clock, /^2024-03-13 16:3\d:\d\d$/, `node ${id}`);
  }
  assert.match(clockOf((await host.api('GET', '/api/nodes/2/nv/13')).json.hex), /^2024-03-13 15:/);
  const log = (await host.api('GET', '/api/log?op=write&nv=4')).json;
  const who = `${OWNER} via sync`;
  assert.deepEqual(log.map((e) => [e.node, e.who, e.ok]).sort(), [[1, who, true], [2, who, false], [3, who, true]]);
  // And the list says so at the next sampling round.
  await waitForDiff(page, 1, /^[+−±]\d{1,2} s$/);
});

test("an offline node's clock shows when it was last read, and no warning", async (t) => {
  const host = await startHost(t, ['--sample-every', '1', '--site-time', SITE_TIME, '--pc-time', PC_TIME]);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.locator('tr[data-node="1"] td.clock .clock-warning').waitFor({ state: 'visible', timeout: 15000 });

  assert.equal((await host.api('PUT', '/api/nodes/1/faults', { offline: true })).status, 200);
  await waitForDiff(page, 1, /^last read \(offline\)$/);
  const cell = page.locator('tr[data-node="1"] td.clock');
  // The time of the last read, as the PC clock read then, to the second.
  assert.match(await cell.locator('.node-clock').textContent(), /(^|\D)(4|16):3\d:\d\d/);
  assert.equal(await cell.locator('.clock-warning').isVisible(), false);
  assert.match(await cell.getAttribute('title'), /^The node is offline\. Its clock was last read at .*, −1 h 30 min \d\d s against the PC clock\.$/);

  assert.equal((await host.api('PUT', '/api/nodes/1/faults', {})).status, 200);
  await waitForDiff(page, 1, /^−1 h 30 min/);
});

test("on a site that runs fast, the page says so and a node's clock is told against the site's", async (t) => {
  const host = await startHost(t, ['--sample-every', '60', '--speed', '60', '--site-time', SITE_TIME, '--pc-time', PC_TIME]);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  assert.equal(
    await page.textContent('#speed-note'),
    "The site runs 60× fast: the nodes' clocks are told against the site's clock, and Sync sets them to the PC clock.",
  );
  // An hour and a half from the PC clock, and more each second; a second or two from the site's.
  await waitForDiff(page, 1, /^[+−±]\d{1,2} s$/);
  assert.equal(await page.isVisible('tr[data-node="1"] td.clock .clock-warning'), false);
  assert.match(await page.getAttribute('tr[data-node="1"] td.clock', 'title'), /against the site's clock/);
});
