// Accessibility, checked by axe-core in the page: the main page, every tab of the sheet, a dropped combo
// box list, the About box, a message box, the trends panel and the week view have no critical or serious
// violation; and the names
// that controls without captions take from their labels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, at, openPageAt1280, violations } from './helpers.mjs';

// The accessible name of the control at selector, as its aria-labelledby puts it together.
const nameOf = (page, selector) =>
  page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const ids = (el.getAttribute('aria-labelledby') || '').split(' ').filter(Boolean);
    return ids.map((id) => document.getElementById(id).textContent.replace(/\s+/g, ' ').trim()).join(' ');
  }, selector);

test('the page, every tab of the sheet, the About box and a message box have no serious violation', async (t) => {
  const { page } = await openPageAt1280(t, ['--sample-every', '0']);
  await page.waitForSelector('button.properties[data-node="1"]');
  assert.deepEqual(await violations(page), [], 'the main page');

  await page.click('button.about[data-node="1"]');
  await page.locator('#desktop .frame .caption:text-is("About Rx4_3d5 Control")').waitFor();
  assert.deepEqual(await violations(page), [], 'the About box');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#desktop .frame'));

  await page.click('button.properties[data-node="1"]');
  await page.waitForSelector('[role=tab]');
  const dialog = page.locator('#desktop [role=dialog]');
  assert.equal(await dialog.getAttribute('aria-modal'), 'true');
  assert.equal(await page.textContent(`[id="${await dialog.getAttribute('aria-labelledby')}"]`), 'RX4');
  for (const title of await page.locator('[role=tab]').allTextContents()) {
    await page.click(`[role=tab]:text-is("${title}")`);
    await page.waitForSelector(`[role=tab][aria-selected=true]:text-is("${title}")`);
    assert.deepEqual(await violations(page), [], title);
  }
  // A combo box with its list dropped, an item active in it.
  await page.click('[role=tab]:text-is("Input 6-8")');
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Input 6-8")');
  await page.focus(at(205, 286));
  await page.keyboard.press('Alt+ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.getAttribute(at(205, 286), 'aria-expanded'), 'true');
  assert.deepEqual(await violations(page), [], 'a dropped combo box list');
  await page.keyboard.press('Escape');

  await page.click('[role=tab]:text-is("Calender 1")');
  await page.fill(at(201, 325), '8.00');
  await page.click(at(201, 204));
  const box = page.locator('[role=alertdialog]');
  await box.waitFor();
  assert.deepEqual(await violations(page), [], 'a message box');
  assert.equal(await page.textContent(`[id="${await box.getAttribute('aria-labelledby')}"]`), 'Rx4_3d5');
  assert.match(await page.textContent(`[id="${await box.getAttribute('aria-describedby')}"]`), /Calender 1/);
});

test('fields and option buttons without captions are named by their labels, each distinctly', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  const named = [
    ['Calender 1', at(201, 325), 'Monday Period 1 Start'],
    ['Calender 1', at(201, 383), 'Sunday Period 2 Stop'],
    ['Calender 1', at(201, 368), 'Holiday Stop'],
    ['Temperature', at(204, 203), 'Temperature alarm Setpoint'],
    ['Temperature', at(204, 202), 'Actual temperature Temperature offset'],
    ['Temperature', at(204, 205), 'High Temperature alarm Activated/deactivated'],
    ['Set Time', at(203, 331), 'Time Current time on PC'],
    ['Input 6-8', at(205, 286), 'State Input 6 nvoIPXSwitch Enable'],
    ['Lux', at(208, 320), 'Output is activated on lux level under lux setpoint'],
    ['Alarm', at(209, 317), 'Calender Set (tilkoblet) Standby'],
    ['Alarm', at(209, 319), 'Calender UnSet (frakoblet) Standby'],
  ];
  for (const [title, selector, name] of named) {
    await page.click(`[role=tab]:text-is("${title}")`);
    await page.waitForSelector(selector);
    assert.equal(await nameOf(page, selector), name, `${title} ${selector}`);
  }
  // Every option button of the Alarm tab has a name of its own, none of them a control's internal id.
  const names = await page.evaluate(() =>
    Array.from(document.querySelectorAll('[data-template="209"] input[type=radio]'), (r) =>
      r
        .getAttribute('aria-labelledby')
        .split(' ')
        .map((id) => document.getElementById(id).textContent.replace(/\s+/g, ' ').trim())
        .join(' '),
    ),
  );
  assert.equal(names.length, 28);
  assert.equal(new Set(names).size, 28, names.join('\n'));
  assert.ok(names.every((n) => !/nci03/.test(n)));
});

test('the trends panel and the week view have no serious violation, and each chart says what it shows', async (t) => {
  const { host, page } = await openPageAt1280(t, ['--sample-every', '1']);
  await host.api('PUT', '/api/nodes/1/nv/35', { hex: '0708' }); // a write, marked on the time axis
  await page.click('button.trends[data-node="1"]');
  await page.waitForFunction(() => (window.rx4Trends.data(1)?.data[0].length ?? 0) >= 2, null, { timeout: 15000 });
  await page.waitForFunction(() =>
    Array.from(document.querySelectorAll('.trend-chart .summary')).every((s) => / samples: /.test(s.textContent)),
  );
  const summary = await page.textContent('.trend-chart[data-chart="temperature"] .summary');
  assert.match(summary, /^temperature from .+ to .+, \d+ samples: Temperature min [\d.]+ °C, max [\d.]+ °C, mean/);
  assert.match(await page.textContent('.trend-chart[data-chart="switches"] .summary'), /High alarm (on in|not known)/);
  await page.waitForSelector('.trend-chart:first-child .trend-mark[data-kind=write]:not([hidden])', { timeout: 15000 });
  assert.deepEqual(await violations(page), [], 'the trends panel');
  await page.focus('.trend-chart:first-child .trend-mark[data-kind=write]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#trend-entry:not([hidden])');
  assert.deepEqual(await violations(page), [], "a mark's entry");
  await page.keyboard.press('Escape');
  assert.notEqual(
    await page.evaluate(() => document.querySelector('#trend-export').textContent),
    await page.evaluate(() => document.querySelector('#log-export').textContent),
  );

  await page.click('#trends-show-week');
  await page.waitForSelector('#week-cals svg');
  assert.deepEqual(await violations(page), [], 'the week view');
});

test('the backups card, its lists and the dialog that shows what a restore would change have no serious violation', async (t) => {
  const { host, page } = await openPageAt1280(t, ['--sample-every', '0']);
  await page.waitForSelector('#jobs-list tbody tr');
  await page.click('#backups-site');
  await page.waitForSelector('#backups-list tr[data-node="1"]');
  await host.api('PUT', '/api/nodes/1/nv/35', { hex: '08FC' });
  assert.deepEqual(await violations(page), [], 'the card and its list');
  await page.click('#backups-list tr[data-node="1"] button:text-is("Restore…")');
  await page.waitForSelector('#backups-confirm[open] .field');
  assert.deepEqual(await violations(page), [], 'the restore shown before it is made');
});
