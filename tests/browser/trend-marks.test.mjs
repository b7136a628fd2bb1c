// The marks of writes and alarm changes on the trends' time axis, from the audit log, in chromium against
// the simulated site.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { OWNER, startHost, openBrowser } from './helpers.mjs';

const BY_API = `by ${OWNER} via api`;

// A Wednesday afternoon: the site's time and the PC clock.
const AFTERNOON = '2024-03-13 15:00:00';
const ARGS = ['--sample-every', '10', '--speed', '60', '--site-time', AFTERNOON, '--pc-time', AFTERNOON];

const siteNow = async (host) => (await host.api('GET', '/api/nodes/1/trend?from=0&to=0')).json.now;

// Runs in the page: where the top chart's mark of entry id stands against where its time is on the x axis
// (px from the plot's left), or null when it is not shown.
function markPlace(id) {
  const chart = document.querySelector('.trend-chart');
  const b = chart.querySelector(`.trend-mark[data-id="${id}"]`);
  if (!b || b.hidden) return null;
  const over = chart.querySelector('.u-over').getBoundingClientRect();
  const box = b.getBoundingClientRect();
  const [xmin, xmax] = window.rx4Trends.data(1).range;
  const t = Number(b.dataset.time);
  return { at: box.left + box.width / 2 - over.left, want: ((t - xmin) / (xmax - xmin)) * over.width };
}

// A time (ms) as a datetime-local input's value, in the browser's local time.
const local = (page, ms) => page.evaluate((x) => {
  const d = new Date(x), p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}, ms);

// Shows the range [from, to] by the from/to boxes, set as a user's typing would: Chromium shows a time of
// whole minutes without its seconds, which fill() would take for a value refused.
async function showRange(page, from, to) {
  await page.evaluate(([f, tt]) => {
    for (const [id, v] of [['#trend-from', f], ['#trend-to', tt]]) {
      const input = document.querySelector(id);
      input.value = v;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }, [await local(page, from), await local(page, to)]);
  await page.click('#trend-show');
  await page.waitForFunction(([f, tt]) => {
    const r = window.rx4Trends.data(1)?.range;
    return r && !window.rx4Trends.data(1).follow && Math.abs(r[0] - f) < 1000 && Math.abs(r[1] - tt) < 1000;
  }, [from, to], { timeout: 10000 });
}

// Runs in the page: the colour [r, g, b] painted in chart name x px from its plot's left, 4 px above its foot.
function paintedAt([name, x]) {
  const chart = document.querySelector(`.trend-chart[data-chart="${name}"]`);
  const canvas = chart.querySelector('canvas');
  const over = chart.querySelector('.u-over').getBoundingClientRect();
  const box = canvas.getBoundingClientRect();
  const k = canvas.width / box.width;
  const px = [Math.round((over.left + x - box.left) * k), Math.round((over.bottom - 4 - box.top) * k)];
  return [...canvas.getContext('2d').getImageData(px[0], px[1], 1, 1).data].slice(0, 3);
}

async function openTrends(t, host) {
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.trends[data-node="1"]');
  await page.waitForFunction(() => (window.rx4Trends.data(1)?.data[0].length ?? 0) >= 3, null, { timeout: 20000 });
  return page;
}

// The lines of the entry of id in the popup.
const entryText = (page, id) => page.evaluate((i) =>
  [...document.querySelectorAll(`#trend-entry-lines .entry[data-id="${i}"] dt`)].map((dt) => `${dt.textContent}: ${dt.nextElementSibling.textContent}`), id);

test('a setpoint written through the API is marked at its time, named, and shows its entry on a click or Enter', async (t) => {
  const host = await startHost(t, ARGS);
  const page = await openTrends(t, host);
  const before = await siteNow(host);
  assert.equal((await host.api('PUT', '/api/nodes/1/nv/35', { hex: '0708' })).status, 200); // 22.0 → 18.0 °C
  const after = await siteNow(host);

  await page.waitForFunction(() => window.rx4Trends.data(1).marks.some((m) => m.kind === 'write'), null, { timeout: 15000 });
  const [mark] = (await page.evaluate(() => window.rx4Trends.data(1).marks)).filter((m) => m.kind === 'write');
  assert.equal(mark.label, `Alarm setpoint 22.0 → 18.0 °C ${BY_API}`);
  assert.ok(mark.time >= before && mark.time <= after, `at the site's time of the write: ${before} ≤ ${mark.time} ≤ ${after}`);
  assert.equal(mark.node, 1);

  // A named button on the top chart; the charts below paint it at the same place.
  const selector = `.trend-mark[data-id="${mark.id}"]`;
  assert.equal(await page.locator(selector).count(), 1);
  const top = page.locator(`.trend-chart:first-child ${selector}`);
  assert.match(await top.getAttribute('aria-label'), new RegExp(`^Alarm setpoint 22\\.0 → 18\\.0 °C ${BY_API}, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$`));
  // Drawn at its time as the newest samples come and the range moves on (a write made after the host's
  // last answer stands beyond the range until the next one).
  for (let i = 0; i < 3; i++) {
    const newest = await page.evaluate(() => window.rx4Trends.data(1).data[0].at(-1));
    await page.waitForFunction((n) => window.rx4Trends.data(1).data[0].at(-1) > n, newest, { timeout: 10000 });
    const place = await page.evaluate(markPlace, mark.id);
    assert.ok(place && Math.abs(place.at - place.want) <= 1.5, JSON.stringify(place));
    // Painted below in a write's blue; where an alarm the write set off is painted over it, in its red or
    // a blend of the two at its edge.
    const painted = await page.evaluate(paintedAt, ['humidity', place.want]);
    const [blue, red] = [[0x1a, 0x4f, 0x8b], [0xc0, 0x39, 0x2b]];
    const k = Math.min(1, Math.max(0, (painted[0] - blue[0]) / (red[0] - blue[0])));
    assert.ok(painted.every((v, j) => Math.abs(v - (blue[j] + (red[j] - blue[j]) * k)) <= 16), `painted below: ${painted}`);
  }

  // With the keyboard: the mark focused, Enter. An alarm the write set off, found by the next sample, may
  // stand under the same mark: its entry then shows beside the write's.
  await top.focus();
  await page.keyboard.press('Enter');
  await page.waitForSelector('#trend-entry:not([hidden])');
  const near = await page.$$eval('#trend-entry-lines .entry', (es) => es.map((e) => e.dataset.id));
  assert.ok(near.includes(String(mark.id)), near.join());
  assert.equal(await page.textContent('#trend-entry-title'), near.length === 1 ? 'Write to NV 35' : `${near.length} entries here`);
  const lines = await entryText(page, mark.id);
  assert.deepEqual(lines.filter((l) => /^(Who|NV|Before|Written|Change):/.test(l)), [
    `Who: ${OWNER} via api`,
    'NV: 35',
    'Before: 0898',
    'Written: 0708',
    'Change: Alarm setpoint, 22.0 °C (0898) → 18.0 °C (0708)',
  ]);
  assert.ok(lines.includes(`Site time: ${(await local(page, mark.time)).replace('T', ' ')}`), lines.join('\n'));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'trend-entry-close');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#trend-entry', { state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), String(mark.id), 'the focus back on the mark');
  // A mark that comes meanwhile leaves the focus where it is.
  await host.api('PUT', '/api/nodes/1/nv/35', { hex: '0712' }); // 18.1 °C
  await page.waitForFunction((label) => window.rx4Trends.data(1).marks.some((m) => m.label === label),
    `Alarm setpoint 18.0 → 18.1 °C ${BY_API}`, { timeout: 15000 });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), String(mark.id), 'the focus stays on the mark');
  // A click on the mark itself (the pointer's way, where another mark may be drawn over it, is the alarm
  // test's).
  await top.dispatchEvent('click');
  await page.waitForSelector('#trend-entry:not([hidden])');
  await page.click('#trend-entry-close');
  await page.waitForSelector('#trend-entry', { state: 'hidden' });

  // A range by date and time that ends before the write has no mark of it; one around it has.
  const start = await page.evaluate(() => window.rx4Trends.data(1).data[0][0]);
  await showRange(page, start - 60000, mark.time - 30000);
  await page.waitForFunction((id) => !window.rx4Trends.data(1).marks.some((m) => m.id === id), mark.id, { timeout: 10000 });
  assert.equal(await page.locator(`${selector}:not([hidden])`).count(), 0);
  await showRange(page, mark.time - 60000, mark.time + 60000);
  await page.waitForFunction((id) => window.rx4Trends.data(1).marks.some((m) => m.id === id), mark.id, { timeout: 10000 });
  const place = await page.evaluate(markPlace, mark.id);
  assert.ok(place && Math.abs(place.at - place.want) <= 1.5, JSON.stringify(place));
  const width = await page.evaluate(() => document.querySelector('.u-over').clientWidth);
  assert.ok(place.want > width * 0.4 && place.want < width * 0.6, 'in the middle of a range around it');
});

test('an alarm that goes on is marked at the sample that found it, and a compared node\'s writes are marked with its name', async (t) => {
  const host = await startHost(t, ARGS);
  const page = await openTrends(t, host);
  const high = (d) => d.data[d.columns.indexOf('highAlarm')];
  assert.equal(high(await page.evaluate(() => window.rx4Trends.data(1))).at(-1), 0, 'no high alarm at 22 °C');
  await host.api('PUT', '/api/nodes/1/nv/35', { hex: '05DC' }); // 15.0 °C: below the room, the high alarm goes on

  await page.waitForFunction(() => window.rx4Trends.data(1).marks.some((m) => m.kind === 'alarm' && /^High/.test(m.label)),
    null, { timeout: 15000 });
  const found = (await page.evaluate(() => window.rx4Trends.data(1))).marks.find((m) => m.kind === 'alarm' && /^High/.test(m.label));
  // The sample itself comes with the next poll when the round ended between the two questions.
  await page.waitForFunction((t) => window.rx4Trends.data(1).data[0].includes(t), found.time, { timeout: 10000 });
  const d = await page.evaluate(() => window.rx4Trends.data(1));
  const alarm = d.marks.find((m) => m.id === found.id);
  assert.equal(alarm.label, 'High temperature alarm Off → On');
  // At the time of a sample with the alarm on, whose sample before had it off.
  const on = d.data[0].indexOf(alarm.time);
  assert.ok(on > 0, `${alarm.time} is a sample's time`);
  assert.deepEqual([high(d)[on - 1], high(d)[on]], [0, 1]);
  // Over a day the write that set it off, a sample before it, is under the same mark: both entries show.
  await showRange(page, alarm.time - 12 * 3600e3, alarm.time + 12 * 3600e3);
  await page.waitForFunction((id) => window.rx4Trends.data(1).marks.some((m) => m.id === id), alarm.id, { timeout: 10000 });
  // Clicked where the switches chart paints it.
  await page.locator('.trend-chart[data-chart=switches] .u-over').scrollIntoViewIfNeeded();
  const where = await page.evaluate((id) => {
    const b = document.querySelector(`.trend-chart:first-child .trend-mark[data-id="${id}"]`);
    const top = document.querySelector('.trend-chart .u-over').getBoundingClientRect();
    const over = document.querySelector('.trend-chart[data-chart=switches] .u-over').getBoundingClientRect();
    const box = b.getBoundingClientRect();
    return [box.left + box.width / 2 - top.left + over.left, over.bottom - 4];
  }, alarm.id);
  await page.mouse.click(...where);
  await page.waitForSelector('#trend-entry:not([hidden])');
  assert.equal(await page.textContent('#trend-entry-title'), '2 entries here');
  assert.deepEqual(await page.$$eval('#trend-entry-lines .entry h4', (hs) => hs.map((h) => h.textContent)),
    ['Write to NV 35', 'Alarm change, NV 47']);
  const shown = await page.$$eval('#trend-entry-lines .entry', (es) => es.map((e) => e.dataset.id));
  const lines = await entryText(page, alarm.id);
  assert.ok(lines.includes('Who: alarm') && lines.includes('Before: 0000') && lines.includes('Read: C801'), lines.join('\n'));
  assert.ok(lines.includes('Change: High temperature alarm, Off (0000) → On (C801)'), lines.join('\n'));
  await page.keyboard.press('Escape');
  await page.waitForSelector('#trend-entry', { state: 'hidden' });
  // The focus is on the top chart's button of the mark clicked (of the two under the pointer, the
  // nearer), whose marks are a toolbar: one tab stop, and the arrow keys, Home and End go from mark to mark.
  const active = () => page.evaluate(() => document.activeElement.closest('.trend-chart:first-child') && document.activeElement.dataset.id);
  assert.ok(shown.includes(await active()), `${await active()} among ${shown}`);
  assert.equal(await page.locator('.trend-chart:first-child .trend-mark[tabindex="0"]').count(), 1);
  const ids = await page.$$eval('.trend-chart:first-child .trend-mark:not([hidden])', (bs) => bs.map((b) => b.dataset.id));
  assert.ok(ids.length >= 2, ids.join());
  await page.keyboard.press('Home');
  assert.equal(await active(), ids[0]);
  await page.keyboard.press('ArrowRight');
  assert.equal(await active(), ids[1]);
  await page.keyboard.press('End');
  assert.equal(await active(), ids.at(-1));
  assert.equal(await page.locator('.trend-chart:first-child .trend-mark[tabindex="0"]').count(), 1, 'still one tab stop');

  // Following the newest samples again (a range by date is not polled), with another node compared: its
  // writes are marked too, named by it.
  await page.click('#trend-ranges button:text-is("Last day")');
  await page.waitForFunction(() => window.rx4Trends.data(1).follow);
  const other = await page.evaluate(() => Number([...document.querySelectorAll('button.trends')].map((b) => b.dataset.node).find((id) => id !== '1')));
  const name = await page.textContent(`#trend-compare option[value="${other}"]`);
  await page.selectOption('#trend-compare', String(other));
  await page.waitForFunction((id) => window.rx4Trends.data(1)?.compare[0]?.node === id, other, { timeout: 15000 });
  await host.api('PUT', `/api/nodes/${other}/nv/35`, { hex: '0960' }); // 24.0 °C
  await page.waitForFunction((id) => window.rx4Trends.data(1).marks.some((m) => m.node === id && m.kind === 'write'), other, { timeout: 15000 });
  const theirs = (await page.evaluate(() => window.rx4Trends.data(1).marks)).find((m) => m.node === other && m.kind === 'write');
  assert.match(theirs.label, new RegExp(`^Alarm setpoint \\d+\\.\\d → 24\\.0 °C ${BY_API}$`));
  assert.ok((await page.locator(`.trend-chart:first-child .trend-mark[data-id="${theirs.id}"]`).getAttribute('aria-label'))
    .startsWith(`${name}: ${theirs.label}, `));
  assert.ok((await page.evaluate(() => window.rx4Trends.data(1).marks)).some((m) => m.id === alarm.id), 'the shown node\'s marks stay');
});
