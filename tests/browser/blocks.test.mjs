// The output-action tabs and the "Lux" tab in chromium against the simulated node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, at, nv, openTab, chooseItem, chosenItem } from './helpers.mjs';

const bytes = (hex) => hex.match(/../g).map((h) => parseInt(h, 16));

test('an action row edited and written lands in NV 10 with every other byte kept', async (t) => {
  const host = await startHost(t);
  const before = bytes(await nv(host, 10));
  before[0] = 0x5A;  // a byte no tab edits
  await host.api('PUT', '/api/nodes/1/nv/10', { hex: before.map((b) => b.toString(16).padStart(2, '0')).join('') });
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Input 6-8');
  // The read fills every value box, then the states, then the occupancies; 289 comes last.
  await page.waitForFunction((sel) => document.querySelector(sel).value === 'Unoccupancy ', at(205, 289));
  assert.equal(await page.inputValue(at(205, 212)), '100.0');

  await page.fill(at(205, 212), '33.3');         // Input 7, Enable value
  await chooseItem(page, 205, 287, 2);           // Disable state: Auto
  await chooseItem(page, 205, 284, 3);           // Enable occupancy: Standby
  await page.fill(at(205, 285), '');             // Disable occupancy: none
  await page.click(`[data-template="205"] button[data-ctl="204"]`);
  await page.waitForFunction((sel) => document.querySelector(sel).value === '33.0', at(205, 212));

  const after = bytes(await nv(host, 10));
  const expected = [...before];
  expected.splice(9, 6, 66, 1, 0, 0xFF, 3, 0xFF);
  assert.deepEqual(after, expected);
  assert.equal(after[0], 0x5A, 'byte 0 untouched');
  assert.equal(await chosenItem(page, 205, 287), 2);
  assert.equal(await page.inputValue(at(205, 287)), 'Auto');
  assert.equal(await chosenItem(page, 205, 285), -1);
  assert.equal(await page.inputValue(at(205, 285)), '');
});

test('the lux levels move on their own while the settings are edited and written', async (t) => {
  // At midday daylight is high enough for its changes to show at both inputs within the wait; the
  // site runs ten times faster so that the node's 10 s decisions come often.
  const host = await startHost(t, ['--site-time', '2026-06-15 12:00:00', '--speed', '10']);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Lux');
  await page.waitForFunction((sel) => document.querySelector(sel).value !== '', at(208, 314));  // read last
  assert.equal(await page.inputValue(at(208, 312)), '500');
  assert.equal(await page.isChecked(at(208, 319)), true);
  const first3 = await page.inputValue(at(208, 206));
  const first4 = await page.inputValue(at(208, 207));
  await page.fill(at(208, 313), '12.34');
  await page.waitForFunction(([a, b, v3, v4]) => document.querySelector(a).value !== v3 &&
    document.querySelector(b).value !== v4, [at(208, 206), at(208, 207), first3, first4], { timeout: 15000 });
  assert.equal(await page.inputValue(at(208, 313)), '12.34', 'the refresh spares what the user typed');

  // Lux only, a setpoint above any daylight and a "Time Lux low" of 5 s: the output turns on once the
  // level has been under the setpoint for that long (the node decides every 10 s).
  await page.click(at(208, 320));
  await page.fill(at(208, 312), '70000');
  await page.fill(at(208, 314), '5');
  await page.click('[data-template="208"] button[data-ctl="210"]');
  await page.waitForFunction(([a, b]) => document.querySelector(a).value === '4464' &&
    document.querySelector(b).value === '12', [at(208, 312), at(208, 313)]);
  assert.equal(await nv(host, 48), '01');
  const block = bytes(await nv(host, 10));
  assert.deepEqual(block.slice(7, 9), [0x11, 0x70]);
  assert.deepEqual(block.slice(15, 17), [0x00, 0x7B]);
  assert.deepEqual(block.slice(23, 25), [0x00, 0x32]);
  await page.waitForFunction((sel) => document.querySelector(sel).value === '1', at(208, 208), { timeout: 20000 });
});
