// The "Temperature" and "Alarm" tabs in chromium against the simulated node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, nv, openTab } from './helpers.mjs';

const T = (id) => `[data-template="204"] input[data-ctl="${id}"]`;
const A = (id) => `[data-template="209"] input[type=radio][data-ctl="${id}"]`;

test('temperature settings are written to the node and read back', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Temperature');
  await page.waitForFunction((sel) => document.querySelector(sel).value !== '', T(211));  // read last
  assert.equal(await page.inputValue(T(203)), '22.0');
  assert.equal(await page.inputValue(T(209)), '100.0');

  await page.fill(T(203), '22.5');
  await page.fill(T(211), '-2.5');
  await page.fill(T(208), '10.7');
  await page.fill(T(204), '150');
  await page.fill(T(202), '-0.25');
  await host.api('DELETE', '/api/nodes/1/log');
  await page.click('[data-template="204"] button[data-ctl="207"]');
  // The read-back fills 204, 202, 203, 208, 209 and 211 in this order; 211 comes last.
  await page.waitForFunction((sel) => document.querySelector(sel).value === '-2.0', T(211));

  assert.equal(await nv(host, 35), '08CA');
  assert.equal(await nv(host, 28), 'FE70');
  assert.equal(await nv(host, 26), '07D0');
  assert.equal(await nv(host, 36), '3A98');
  assert.equal(await nv(host, 21), 'FFE7');
  assert.equal(await page.inputValue(T(208)), '10.0');
  assert.equal(await page.inputValue(T(204)), '-505.4');
  assert.equal(await page.inputValue(T(202)), '-0.2');
  const writes = (await host.api('GET', '/api/nodes/1/log')).json.filter((e) => e.op === 'write');
  assert.deepEqual(writes.map((e) => e.index), [26, 27, 28, 36, 21, 35]);
});

test('live values change on their own and the alarms follow the setpoint', async (t) => {
  // A room's air changes by tenths over minutes: the site runs sixty times faster, so that minutes pass
  // within a few refreshes, from a Monday morning, when the occupied room warms up (at night a room held
  // at its setback may read the same for a while).
  const host = await startHost(t, ['--speed', '60', '--site-time', '2026-06-15 08:00:00']);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Temperature');
  await page.waitForFunction((sels) => sels.every((sel) => document.querySelector(sel).value !== ''),
    [T(201), T(333), T(334), T(205), T(210)]);
  const first = {};
  for (const id of [201, 333, 334]) first[id] = await page.inputValue(T(id));
  // Temperature, dew point and humidity each change within a few refreshes.
  await page.waitForFunction(([ids, before]) => ids.every((id) =>
    document.querySelector(`[data-template="204"] input[data-ctl="${id}"]`).value !== before[id]),
  [[201, 333, 334], first], { timeout: 30000 });

  // An alarm setpoint far below the room's temperature turns the high alarm on; far above, the low one.
  await page.fill(T(204), '1');
  for (const [setpoint, high, low] of [['-10', 'On', 'Off'], ['50', 'Off', 'On']]) {
    await page.fill(T(203), setpoint);
    await page.click('[data-template="204"] button[data-ctl="207"]');
    await page.waitForFunction(([h, l, hs, ls]) => document.querySelector(h).value === hs &&
      document.querySelector(l).value === ls, [T(205), T(210), high, low], { timeout: 10000 });
  }
});

test('an alarm flag clicked and written changes only its bit of NV 12', async (t) => {
  const host = await startHost(t);
  await host.api('PUT', '/api/nodes/1/nv/12', { hex: 'A150' });
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Alarm');
  // The read fills byte 0's flags, then byte 1's; 348 (B6 of byte 1) is among the last.
  await page.waitForFunction((sel) => document.querySelector(sel).checked, A(348));
  assert.equal(await page.isChecked(A(317)), true);
  assert.equal(await page.isChecked(A(318)), false);
  assert.equal(await page.isChecked(A(346)), false);
  assert.equal(await page.isChecked(A(340)), true, 'B4 of the low byte');
  assert.equal(await page.isChecked(A(343)), true, 'B5 of the low byte is clear');

  await page.click(A(322));  // B1 of the high byte to "Normally"
  await page.waitForFunction(([on, off]) => document.querySelector(on).checked && !document.querySelector(off).checked,
    [A(322), A(321)]);  // the pair is exclusive
  await page.click('[data-template="209"] button[data-ctl="204"]');
  for (let i = 0; i < 50 && await nv(host, 12) === 'A150'; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(await nv(host, 12), 'A350', 'B1 set; B7 and every other bit as the node held them');
  await page.waitForFunction((sel) => document.querySelector(sel).checked, A(322));
});
