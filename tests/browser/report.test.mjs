// The commissioning report in chromium: followed from the node list for two chosen nodes, what it shows
// of each, how it prints (no buttons, a sheet a node) and its accessibility.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startHost, openBrowser, violations } from './helpers.mjs';

const cellText = (page, selector) => page.locator(selector).textContent();

test('the report of two chosen nodes shows what they hold, prints without its buttons, a node a sheet', async (t) => {
  const time = '2027-01-04 08:00:00';
  const host = await startHost(t, ['--site-time', time, '--pc-time', time, '--sample-every', '1']);
  // Settings changed on the nodes: node 1's alarm setpoint and Monday in calendar 1, node 2's deadband.
  const schedule = '00' + '00000000' + '40200000' + '0'.repeat(44); // Monday 8:00 to 16:00
  for (const [node, index, hex] of [
    [1, 35, '0866'],
    [1, 15, schedule],
    [2, 36, '0096'],
  ]) {
    assert.equal((await host.api('PUT', `/api/nodes/${node}/nv/${index}`, { hex })).status, 200);
  }
  // The sampler's first rounds, so that the last day has an hour to draw (bounded: a few seconds).
  for (let i = 0; i < 100; i++) {
    const r = await host.api('GET', '/api/report?nodes=1');
    if (r.json.nodes[0].trend.series[0].hours.length > 0) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }

  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const report = page.locator('#do-report');
  assert.equal(await report.getAttribute('href'), null, 'no node chosen: the link leads nowhere');
  await page.check('input.choose[data-node="1"]');
  await page.check('input.choose[data-node="2"]');
  assert.equal(await report.getAttribute('href'), 'report.html?nodes=1,2');
  await report.click();
  await page.waitForSelector('section.node-report[data-node="2"]');
  assert.deepEqual(
    await page.locator('section.node-report').evaluateAll((s) => s.map((x) => x.dataset.node)),
    ['1', '2'],
  );

  const one = 'section.node-report[data-node="1"]';
  const two = 'section.node-report[data-node="2"]';
  const fieldRow = (sec, name) => `${sec} table.fields tr:has(td:text-is("${name}"))`;
  assert.equal(await cellText(page, `${fieldRow(one, 'Alarm setpoint')} td:nth-child(2)`), '21.5 °C');
  assert.equal(await cellText(page, `${fieldRow(two, 'Alarm deadband')} td:nth-child(2)`), '1.5 °C');
  // The output actions a source a row, the alarm flags a flag a row.
  const cell = (sec, section, r, c) =>
    page.locator(`${sec} table[data-section="${section}"]`).evaluate(
      (t, [r, c]) => {
        const columns = [...t.querySelectorAll('thead th')].map((th) => th.firstChild.textContent);
        const tr = [...t.querySelectorAll('tbody tr')].find((x) => x.querySelector('th').textContent === r);
        return tr.children[columns.indexOf(c) + 1].textContent;
      },
      [r, c],
    );
  assert.equal(await cell(one, 'Output actions', 'Input 6', 'Enable value'), '100.0 % C8');
  assert.equal(await cell(one, 'Output actions', 'Calendar 2, Period 2', 'Disable occupancy'), 'Standby 03');
  assert.equal(await cell(one, 'Alarm flags', 'Calender', 'Set (tilkoblet)'), 'Standby');
  assert.match(await cellText(page, `${one} table.history tr[data-nv="35"]`), /by api/);
  assert.match(await cellText(page, `${two} table.history tr[data-nv="35"]`), /no write in the audit log/);
  assert.match(await cellText(page, `${one} p.clock`), /^Node clock 2027-01-04 08:0\d:\d\d: [±+−]\d+ s against the PC clock\.$/);

  // Calendar 1 of node 1 as its week: Monday runs from 8:00 to 16:00, those eight hours shaded.
  const monday = `${one} table.week[data-calendar="1"] tr[data-day="1"]`;
  assert.equal(await cellText(page, `${monday} td.period >> nth=0`), '8:00–16:00');
  const hours = await page.locator(`${monday} td.h`).evaluateAll((cells) => cells.map((c) => c.className));
  assert.deepEqual(
    hours.map((c, h) => (c === 'h on' ? h : null)).filter((h) => h !== null),
    [8, 9, 10, 11, 12, 13, 14, 15],
  );
  assert.equal(await page.locator(`${one} table.week[data-calendar="1"] tbody tr`).count(), 8, 'seven days and the holiday');
  // A sparkline a series, the temperature's drawn from the samples.
  assert.equal(await page.locator(`${one} figure.spark svg`).count(), 5);
  assert.equal(await page.locator(`${one} figure.spark[data-series="temperature"] path.mean`).count(), 1);

  assert.deepEqual(await violations(page), [], 'the report page');

  // On paper: no buttons, and each node begins a sheet.
  assert.equal(await page.locator('#report-print').isVisible(), true);
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('#report-print').isVisible(), false);
  assert.equal(await page.locator('#report-csv').isVisible(), false);
  const breaks = await page
    .locator('section.node-report')
    .evaluateAll((s) => s.map((x) => getComputedStyle(x).breakBefore));
  assert.deepEqual(breaks, ['auto', 'page']);
  await page.emulateMedia({ media: 'screen' });

  // The same report as CSV: its rows name both nodes' settings.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#report-csv')]);
  const csv = readFileSync(await download.path(), 'utf8').split('\r\n');
  assert.match(csv[0], /^node,name,section,nv,field,value,hex,written \(UTC\),written by/);
  assert.ok(csv.some((l) => l.startsWith('1,') && l.includes('"Alarm setpoint","21.5 °C","0866"')));
  assert.ok(csv.some((l) => l.startsWith('2,') && l.includes('"Alarm deadband","1.5 °C","0096"')));
});
