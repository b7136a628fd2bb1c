// The host page in chromium: open a node's sheet, see its name and "Exit", close and open it again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, openBrowser, NAME_FIELD, chooseItem, chosenItem, comboField, comboItemTexts } from './helpers.mjs';

const TABS = ['Node Information', 'Calender 1', 'Calender 2', 'Set Time', 'Temperature', 'Input 6-8',
  'Cal. 1 setting', 'Cal. 2 setting', 'Lux', 'Alarm'];

test('the sheet opens with the node name and Exit, closes, and opens again', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);

  for (let round = 0; round < 2; round++) {
    await page.click('button.properties[data-node="1"]');
    await page.waitForFunction((sel) => document.querySelector(sel)?.value === 'RX4 Room 101', NAME_FIELD);
    const tabs = await page.locator('[role=tab]').allTextContents();
    assert.deepEqual([...tabs].sort(), [...TABS].sort());
    assert.equal(await page.locator('[role=tab][aria-selected=true]').textContent(), 'Node Information');
    const buttons = page.locator('[data-template="sheet"] > button[data-ctl]:visible');
    assert.deepEqual(await buttons.allTextContents(), ['Exit']);
    assert.equal(await page.locator(NAME_FIELD).getAttribute('readonly'), '');
    await page.click('[data-template="sheet"] > button[data-ctl="1"]');
    await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
  }

  // A tab is created when first chosen; closing the sheet's window is a cancel.
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Alarm")');
  await page.waitForSelector('[data-template="209"] input[type=radio][data-ctl="317"]');
  await page.click('[data-template="sheet"] >> xpath=../.. >> .titlebar .close');
  await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });

  const log = (await host.api('GET', '/api/nodes/1/log')).json;
  assert.deepEqual(log.filter((e) => e.op === 'name').length, 3);
  assert.ok(log.every((e) => e.op !== 'write'), 'opening and closing the sheet writes nothing');
});

test('a node name beyond ASCII shows in Node Information as the site names it', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-site-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const site = join(dir, 'site.json');
  writeFileSync(site, JSON.stringify({ nodes: [{ name: 'Café', programId: '94 52 58 34 5F 32 63 2E' }] }));
  const host = await startHost(t, ['--site', site]);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value === 'Café', NAME_FIELD);
  const name = (await host.api('GET', '/api/nodes/1/log')).json.find((e) => e.op === 'name');
  assert.equal(name.hex, '436166E9', 'one byte a character, in the plug-in\'s code page');
});

test('a host that offers no node access shows "Node not available!"', async (t) => {
  const host = await startHost(t, ['--offer', 'none']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  const box = page.locator('[role=alertdialog]');
  await box.waitFor();
  assert.equal(await box.locator('.text').textContent(), 'Node not available!');
  assert.equal(await box.locator('.titlebar').textContent(), 'Plugin');
  assert.equal(await page.inputValue(NAME_FIELD), '');
  await box.locator('button', { hasText: 'OK' }).click();
  await box.waitFor({ state: 'detached' });
  await page.click('[data-template="sheet"] > button[data-ctl="1"]');
  await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
  assert.deepEqual((await host.api('GET', '/api/nodes/1/log')).json, []);
});

test('what the user types and picks reaches the window model, in order, and survives a reload', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Temperature")');
  const field = '[data-template="204"] input[data-ctl="202"]';
  await page.fill(field, '12.5');
  await page.type(field, '7');
  await page.click('[role=tab]:text-is("Input 6-8")');
  assert.deepEqual(await comboItemTexts(page, 205, 286), ['OFF', 'ON ', 'Auto']);
  await chooseItem(page, 205, 286, 2);

  // A new page load starts from the host's snapshot of the window model.
  await page.goto(host.url);
  await page.waitForSelector('[data-template="sheet"]');
  assert.equal(await page.inputValue(field), '12.57');
  assert.equal(await chosenItem(page, 205, 286), 2);
  assert.equal(await page.inputValue(comboField(205, 286)), 'Auto');
  assert.equal(await page.locator('[role=tab][aria-selected=true]').textContent(), 'Input 6-8');
  assert.equal(await page.locator('button.properties[data-node="1"]').isDisabled(), true, 'one sheet at a time');
});
