// The site in chromium: the node list, backup, compare and restore, applying to many nodes, the audit log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, openBrowser, openTab, at, OWNER } from './helpers.mjs';

const choose = (page, id) => page.check(`input.choose[data-node="${id}"]`);

async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  return readFileSync(await download.path(), 'utf8');
}

test('backup, two settings changed through the sheet, compare names them; restore, compare finds none', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await choose(page, 1);
  const backup = JSON.parse(await downloaded(page, () => page.click('#do-backup')));
  assert.equal(backup.nodeName, 'RX4 Room 101');
  assert.deepEqual(backup.nvs.map((nv) => nv.index), [10, 11, 12, 15, 17, 21, 26, 27, 28, 35, 36, 48]);

  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Calender 1")');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value === '8:00', at(201, 354));
  await page.fill(at(201, 354), '7:30');  // Tuesday, Period 1 start
  await page.click(at(201, 204));
  await page.click('[role=tab]:text-is("Temperature")');
  await page.waitForFunction((sel) => !!document.querySelector(sel)?.value, at(204, 211));
  await page.fill(at(204, 203), '23.0');  // alarm setpoint
  await page.click(at(204, 207));
  // Beside the open sheet, its last writes; the other nodes' Properties say why they wait.
  await page.waitForSelector('#activity li.ok');
  assert.equal(await page.locator('button.properties[data-node="2"]').isDisabled(), true);
  assert.match(await page.locator('tr[data-node="2"] .why').textContent(), /The sheet of "RX4 Room 101" is open/);
  await page.click('[data-template="sheet"] > button[data-ctl="1"]');
  await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
  await page.waitForFunction(() => document.querySelector('tr[data-node="1"] td.last-write').textContent.startsWith('Alarm setpoint 22.0 → 23.0 °C, '));

  await page.click('#do-compare');
  await page.waitForSelector('#compare-result .field');
  assert.deepEqual(await page.locator('#compare-result .field').allTextContents(),
    ['Tuesday, Period 1 start 7:30 ≠ 8:00', 'Alarm setpoint 23.0 °C ≠ 22.0 °C']);
  assert.equal(await page.locator('#compare-result [data-nv="15"] .differs').count(), 2, 'the byte, on both sides');

  await page.click('#do-restore');
  // What the restore would change is shown first, field by field; nothing is written before it is confirmed.
  await page.waitForSelector('#backups-confirm[open]');
  assert.deepEqual(await page.locator('#backups-changes .field').allTextContents(),
    ['NV 15 calendar1: Tuesday, Period 1 start 7:30 ≠ 8:00', 'NV 35 alarmSetpoint: Alarm setpoint 23.0 °C ≠ 22.0 °C']);
  await page.click('#backups-go');
  await page.waitForFunction(() => document.querySelector('#tool-status').textContent.startsWith('Restored'));
  assert.equal(await page.locator('#results .nv.written-and-verified').count(), 12);
  await page.click('#do-compare');
  await page.waitForFunction(() => document.querySelector('#compare-result h3')?.textContent.endsWith('no differences'));
});

test('a state file deleted while the host runs: a Write fails, and the page says why', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Temperature');
  await page.waitForFunction((sel) => !!document.querySelector(sel)?.value, at(204, 211));
  await page.fill(at(204, 203), '23.0');  // alarm setpoint
  rmSync(join(host.dir, 'state.db'));
  await page.click(at(204, 207));
  const why = `the state file ${join(host.dir, 'state.db')} was deleted while rx4host ran`;
  await page.waitForFunction((text) => document.querySelector('tr[data-node="1"] td.last-write').textContent.includes(`failed: ${text}, `), why);
  await page.waitForSelector('#activity .why', { state: 'visible' });
  const shown = await page.locator('#activity .why').textContent();
  assert.match(shown, /^NV \d+ failed: /);
  assert.ok(shown.endsWith(why), shown);
  assert.equal((await host.api('GET', '/api/nodes/1/nv/35')).json.hex, '0898', 'the node keeps what it had');
});

test('a Write on the Temperature tab shows what it changed beside the sheet as it lands, asking the log nothing', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  const logAsked = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/log') logAsked.push(r.url());
  });
  await openTab(host, page, 'Temperature');
  // The audit log card fills once as the page opens; after that the strip asks it nothing.
  await page.waitForFunction(() => document.querySelector('#log-status').textContent.endsWith('entries'));
  assert.equal(logAsked.length, 1, logAsked.join('\n'));
  logAsked.length = 0;
  await page.waitForFunction((sel) => !!document.querySelector(sel)?.value, at(204, 211));
  await page.fill(at(204, 203), '23.0'); // alarm setpoint, 22.0 before
  await page.click(at(204, 207));
  await page.waitForFunction(() =>
    [...document.querySelectorAll('#activity li.ok')].some((li) => li.textContent.endsWith('Alarm setpoint 22.0 → 23.0 °C')),
  );
  assert.deepEqual(logAsked, [], 'pushed, not polled');
  // The tab writes its six settings; the strip lists those whose value changed.
  const lines = await page.locator('#activity li').allTextContents();
  assert.ok(lines.every((l) => !/NV \d+ ok/.test(l)), lines.join('\n'));
  const log = (await host.api('GET', '/api/log?node=1&op=write&nv=35')).json;
  assert.equal(log[0].change, 'Alarm setpoint, 22.0 °C (0898) → 23.0 °C (08FC)');
});

test('one configuration applied to five nodes, one offline: four verified, one failed with its reason, and the job fails', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  // A backup file, edited and loaded from disk: an alarm setpoint of 24.0 °C.
  const backup = (await host.api('GET', '/api/nodes/1/config')).json;
  backup.nvs.find((nv) => nv.index === 35).hex = '0960';
  const file = join(host.dir, 'room.rx4config.json');
  writeFileSync(file, JSON.stringify(backup));
  assert.equal((await host.api('PUT', '/api/nodes/4/faults', { offline: true })).json.offline, true);
  await page.waitForFunction(() => document.querySelector('tr[data-node="4"] td.online').textContent === 'offline');
  await page.fill('#node-filter', 'offline');
  assert.deepEqual(await page.locator('#nodes tbody tr:visible').evaluateAll((rows) => rows.map((r) => r.dataset.node)), ['4']);
  await page.fill('#node-filter', '');

  await page.setInputFiles('#backup-file', file);
  await page.waitForFunction(() => document.querySelector('#backup-info').textContent.startsWith('Backup of "RX4 Room 101"'));
  for (const id of [2, 3, 4, 5, 6]) await choose(page, id);
  await page.check('#apply-groups input[value="temperature"]');
  await page.click('#do-apply');
  await page.waitForSelector('#backups-confirm[open]');
  // Node by node, what the apply would change; the offline node cannot be read.
  const previewed = await page.locator('#backups-changes [data-node]').evaluateAll((parts) =>
    parts.map((p) => [p.dataset.node, [...p.querySelectorAll('.field, p')].map((f) => f.textContent)]));
  assert.deepEqual(previewed.map(([node]) => node), ['2', '3', '4', '5', '6']);
  for (const [node, fields] of previewed) {
    if (node === '4') assert.deepEqual(fields, ['Not read: NV 21 of node 4 could not be read: the node is offline']);
    else assert.ok(fields.some((f) => /^NV 35 alarmSetpoint: Alarm setpoint \d+\.\d °C ≠ 24\.0 °C$/.test(f)), fields.join('\n'));
  }
  await page.click('#backups-go');
  const job = page.locator('#jobs .job').first();
  await page.waitForFunction(() => document.querySelector('#jobs .job .job-status')?.textContent.startsWith('The job did not succeed'));
  assert.equal(await job.locator('.job-status').textContent(), 'The job did not succeed: 4 verified, 1 not.');
  assert.deepEqual(await job.locator('tr[data-node]').evaluateAll((rows) =>
    rows.map((r) => [r.dataset.node, r.querySelector('.verdict').textContent])),
  [['2', 'written and verified'], ['3', 'written and verified'], ['4', 'offline: no answer from the node'], ['5', 'written and verified'], ['6', 'written and verified']]);
  // Each node's bar says whose it is and how far it got: the offline node stopped at its first NV.
  assert.equal(await job.locator('li[data-node="4"] progress').getAttribute('aria-label'), 'RX4 Room 104: 1 of 6 NVs');
  assert.equal(await job.locator('li[data-node="5"] progress').getAttribute('aria-label'), 'RX4 Meeting 105: 6 of 6 NVs');

  // Node 4 back online, the failed node alone is tried again, in a panel of its own above the first.
  await host.api('PUT', '/api/nodes/4/faults', {});
  await job.locator('.job-retry').click();
  await page.waitForFunction(() => document.querySelectorAll('#jobs .job').length === 2 &&
    document.querySelector('#jobs .job .job-status')?.textContent.startsWith('Applied'));
  const retry = page.locator('#jobs .job').first();
  assert.match(await retry.locator('h3').textContent(), /the failed nodes of job \d+ again$/);
  assert.equal(await retry.locator('.job-status').textContent(), 'Applied to 1 nodes: every NV written and verified.');
  assert.deepEqual(await retry.locator('tr[data-node]').evaluateAll((rows) => rows.map((r) => r.dataset.node)), ['4']);
  assert.equal(await retry.locator('.job-retry').isVisible(), false, 'nothing left to retry');
  assert.equal(await page.locator('#jobs .job').nth(1).locator('tr[data-node]').count(), 5, 'the first job keeps its own results');
  await page.locator('#jobs .job').nth(1).locator('.job-close').click();
  assert.equal(await page.locator('#jobs .job').count(), 1);
  assert.equal((await host.api('GET', '/api/nodes/5/nv/35')).json.hex, '0960');
  assert.equal((await host.api('GET', '/api/nodes/4/nv/35')).json.hex, '0960');
});

test('a cancelled apply shows the node it cut off part-written and the nodes it never reached not started', async (t) => {
  // Slow enough that the cancel lands while the first node is under way.
  const host = await startHost(t, ['--latency', '300', '--sample-every', '0']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const backup = (await host.api('GET', '/api/nodes/1/config')).json;
  const file = join(host.dir, 'room.rx4config.json');
  writeFileSync(file, JSON.stringify(backup));
  await page.setInputFiles('#backup-file', file);
  for (const id of [2, 3, 4]) await choose(page, id);
  await page.check('#apply-groups input[value="temperature"]');
  await page.fill('#apply-parallel', '1');
  await page.click('#do-apply');
  await page.waitForSelector('#backups-confirm[open]');
  await page.click('#backups-go');
  const job = page.locator('#jobs .job').first();
  await job.locator('li[data-node="2"] progress[aria-label="RX4 Room 102: 1 of 6 NVs"]').waitFor();
  await job.locator('.job-cancel').click();
  await page.waitForFunction(() => document.querySelector('#jobs .job .job-status')?.textContent.startsWith('The job did not succeed (cancelled)'));
  const verdicts = await job.locator('tr[data-node]').evaluateAll((rows) =>
    rows.map((r) => [r.dataset.node, r.querySelector('.verdict').textContent, r.classList.contains('part-written')]));
  assert.match(verdicts[0][1], /^part-written: NV 21(, \d+)*$/);
  assert.equal(verdicts[0][2], true);
  assert.deepEqual(verdicts.slice(1), [['3', 'not started', false], ['4', 'not started', false]]);
  for (const [id, name] of [[3, 'RX4 Room 103'], [4, 'RX4 Room 104']]) {
    const bar = job.locator(`li[data-node="${id}"] progress`);
    assert.equal(await bar.getAttribute('aria-label'), `${name}: 0 of 6 NVs`);
    assert.equal(await bar.evaluate((b) => b.value), 0);
  }
  assert.match(await job.locator('.job-status').textContent(), /, 2 not started\.$/);
  assert.equal(await job.locator('.job-retry').isVisible(), true);
});

test('a pasted table of alarm setpoints lands each node\'s own value; a bad row refuses the table and names the row', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.waitForSelector('#table-field option[value="35"]', { state: 'attached' });
  assert.deepEqual(await page.locator('#table-field option').allTextContents(),
    ['Alarm setpoint (°C)', 'Alarm deadband (°C)', 'Temperature offset (°C)']);
  assert.equal(await page.locator('#do-table').isDisabled(), true, 'nothing to apply yet');
  const hex = async (id) => (await host.api('GET', `/api/nodes/${id}/nv/35`)).json.hex;
  const before = [await hex(2), await hex(5)];

  // A row that the tab would write as another value refuses the whole table.
  await page.locator('#table-text').focus();
  await page.keyboard.insertText('RX4 Room 102,18.5\n3,150\n');
  await page.click('#do-table');
  await page.waitForFunction(() => document.querySelector('#tool-status').textContent.startsWith('Values refused'));
  assert.match(await page.locator('#tool-status').textContent(), /row 2: 150 °C is out of range/);
  assert.equal(await hex(2), before[0], 'nothing written');

  await page.fill('#table-text', '');
  await page.locator('#table-text').focus();
  await page.keyboard.insertText('node,value\nRX4 Room 102,18.5\n3,19.25\nRX4 Room 104,-2\n');
  await page.click('#do-table');
  // Shown first, each node with its own value, and written only once confirmed.
  await page.waitForSelector('#backups-confirm[open]');
  const previewed = await page.locator('#backups-changes [data-node]').evaluateAll((parts) =>
    parts.map((p) => [p.dataset.node, [...p.querySelectorAll('.field')].map((f) => f.textContent)]));
  assert.deepEqual(previewed.map(([node, fields]) => [node, fields.length]), [['2', 1], ['3', 1], ['4', 1]]);
  for (const [[, [field]], value] of previewed.map((p, i) => [p, ['18.5', '19.25', '-2.0'][i]]))
    assert.ok(field.startsWith('NV 35 alarmSetpoint: Alarm setpoint ') && field.endsWith(`≠ ${value} °C`), field);
  assert.equal(await hex(2), before[0], 'nothing written before the confirmation');
  await page.click('#backups-go');
  const job = page.locator('#jobs .job').first();
  await page.waitForFunction(() => document.querySelector('#jobs .job .job-status')?.textContent.startsWith('Applied'));
  assert.equal(await job.locator('.job-status').textContent(), 'Applied to 3 nodes: every NV written and verified.');
  assert.deepEqual(await job.locator('tr[data-node]').evaluateAll((rows) => rows.map((r) => r.dataset.node)), ['2', '3', '4']);
  assert.deepEqual([await hex(2), await hex(3), await hex(4), await hex(5)], ['073A', '0785', 'FF38', before[1]]);
});

test('the audit log in the page, after a restart, filtered and exported as CSV', async (t) => {
  const first = await startHost(t);
  await first.api('PUT', '/api/nodes/2/nv/36', { hex: '0096' });
  await first.api('PUT', '/api/nodes/3/faults', { offline: true });
  await first.api('PUT', '/api/nodes/3/config', (await first.api('GET', '/api/nodes/2/config')).json);
  first.proc.kill('SIGTERM');
  await new Promise((resolve) => first.proc.on('exit', resolve));

  const host = await startHost(t, [], { reuse: first });
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  // The log fills as the page opens, without a Refresh.
  await page.waitForFunction(() => [...document.querySelectorAll('#log tbody tr')].some((r) => r.cells[2].textContent.endsWith(' via restore')));
  await page.fill('#log-node', '3');
  await page.check('#log-failures');
  await page.waitForSelector('#log tbody tr');
  assert.deepEqual(await page.locator('#log tbody tr').first().locator('td').allTextContents().then((c) => c.slice(1, 7)),
    ['3', `${OWNER} via restore`, 'write', '10', '31', 'failed']);
  const csv = await downloaded(page, () => page.click('#log-export'));
  const lines = csv.trim().split('\r\n');
  assert.equal(lines[0], 'time (UTC),node,who,op,nv,length,result,bytes,before,change');
  assert.equal(lines.length, 2, 'node 3\'s one failure');
  assert.ok(lines[1].includes(`,3,"${OWNER} via restore",write,10,31,failed,`), lines[1]);
  await page.fill('#log-node', '2');
  await page.uncheck('#log-failures');
  await page.selectOption('#log-op', 'write');
  await page.waitForFunction((who) => [...document.querySelectorAll('#log tbody tr')].some((r) => r.cells[2].textContent === who), `${OWNER} via api`);
  // Each entry names the fields it changed, with their values and hex.
  assert.ok((await page.locator('#log tbody tr td:nth-child(10)').allTextContents()).some((c) => /^Alarm deadband, .* → 1\.5 °C \(0096\)$/.test(c)));
  // The host's trend sampling reads the nodes too; its entries show only when asked for.
  assert.ok(!(await page.locator('#log tbody tr td:nth-child(3)').allTextContents()).includes('sampling'));
  await page.selectOption('#log-op', '');
  await page.selectOption('#log-who', 'sampling');
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll('#log tbody tr')];
    return rows.length > 0 && rows.every((r) => r.cells[2].textContent === 'sampling' && r.cells[1].textContent === '2');
  });
});

test('the audit log fills as the page opens, takes a range of times, and scrolls inside its card at 1280x800', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  // Many entries with long values: each restore writes the twelve stored NVs, records of 31 bytes among them.
  const config = (await host.api('GET', '/api/nodes/2/config')).json;
  for (let i = 0; i < 6; i++) assert.equal((await host.api('PUT', '/api/nodes/3/config', config)).status, 200);
  const { page } = await openBrowser(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(host.url);
  await page.waitForFunction(() => document.querySelectorAll('#log tbody tr').length >= 72);
  const fit = await page.evaluate(() => {
    const card = document.querySelector('section.log'),
      scroll = card.querySelector('.log-scroll');
    return {
      card: card.scrollWidth - card.clientWidth,
      page: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      wide: scroll.scrollWidth > scroll.clientWidth,
      tall: scroll.scrollHeight > scroll.clientHeight,
      height: scroll.getBoundingClientRect().height,
    };
  });
  assert.ok(fit.card <= 1 && fit.page <= 1, JSON.stringify(fit));
  assert.ok(fit.wide && fit.tall, `the table scrolls inside the card: ${JSON.stringify(fit)}`);
  assert.ok(fit.height <= 800 * 0.6 + 1, JSON.stringify(fit));

  // The second of the newest entry, both ends in; then a range after it; then one reversed.
  const newest = (await host.api('GET', '/api/log?limit=1')).json[0].time;
  const local = (ms) =>
    page.evaluate((ms) => {
      const d = new Date(ms),
        p = (n) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
    }, ms);
  // What the box keeps of it: the browser leaves out a minute's zero seconds.
  const typed = (value) => value.replace(/:00$/, '');
  const second = await local(newest);
  const start = Math.floor(newest / 1000) * 1000;
  const inSecond = (await host.api('GET', `/api/log?from=${start}&to=${start + 999}&limit=200`)).json.length;
  await page.fill('#log-from', typed(second));
  await page.fill('#log-to', typed(second));
  await page.waitForFunction(([stamp, count]) => {
    const times = [...document.querySelectorAll('#log tbody tr td:first-child')].map((c) => c.textContent);
    return document.querySelector('#log-status').textContent === `${count} entries` && times.every((x) => x === stamp);
  }, [second.replace('T', ' '), inSecond]);
  await page.fill('#log-to', '');
  await page.fill('#log-from', typed(await local(newest + 60e3)));
  await page.waitForFunction(() => document.querySelector('#log-status').textContent === '0 entries');
  await page.fill('#log-to', typed(second));
  await page.waitForFunction(() => document.querySelector('#log-status').textContent.includes('the range is reversed'));
});

test('on a slow channel the page stays usable and says the host is busy', async (t) => {
  const host = await startHost(t, ['--latency', '250']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Temperature")');
  // The tab's reads hold up the host's UI thread for seconds; the page's own controls still answer.
  await page.waitForSelector('#busy', { state: 'visible' });
  await page.fill('#node-filter', 'Room 102');
  assert.deepEqual(await page.locator('#nodes tbody tr:visible').evaluateAll((rows) => rows.map((r) => r.dataset.node)), ['2']);
  await page.waitForFunction(() => !!document.querySelector('[data-template="204"] [data-ctl="211"]')?.value, null, { timeout: 20000 });
  await page.waitForSelector('#busy', { state: 'hidden' });
});

test('while a node\'s sheet is open, the page says restore and apply leave it alone, and the host refuses them', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const backup = (await host.api('GET', '/api/nodes/1/config')).json;
  backup.nvs.find((nv) => nv.index === 35).hex = '0960';  // alarm setpoint 24.0 °C
  const file = join(host.dir, 'room.rx4config.json');
  writeFileSync(file, JSON.stringify(backup));
  await page.setInputFiles('#backup-file', file);
  await choose(page, 1);
  assert.equal(await page.locator('#do-restore').isDisabled(), false);

  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Temperature")');
  await page.waitForFunction((sel) => !!document.querySelector(sel)?.value, at(204, 211));
  await page.waitForSelector('#tool-note', { state: 'visible' });
  assert.match(await page.locator('#tool-note').textContent(), /The property sheet of "RX4 Room 101" is open: restore and apply leave that node alone/);
  assert.equal(await page.locator('#do-restore').isDisabled(), true);
  assert.equal(await page.locator('#do-apply').isDisabled(), true);
  // A script is refused too; the sheet's Write then writes what the user sees, and nothing was undone.
  const restore = await host.api('PUT', '/api/nodes/1/config', backup);
  assert.equal(restore.status, 409);
  assert.match(restore.json.error, /its property sheet is open/);
  assert.equal((await host.api('POST', '/api/apply', { backup, nodes: [1, 2] })).status, 409);
  await page.click(at(204, 207));
  await page.click('[data-template="sheet"] > button[data-ctl="1"]');
  await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
  await page.waitForSelector('#tool-note', { state: 'hidden' });
  assert.equal(await page.locator('#do-restore').isDisabled(), false);
  assert.equal((await host.api('GET', '/api/nodes/1/nv/35')).json.hex, '0898');
});
