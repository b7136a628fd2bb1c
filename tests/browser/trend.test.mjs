// The trends panel, the week view and the node clocks in chromium against the simulated site.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, openBrowser, at, nv } from './helpers.mjs';

const T = (id) => `[data-template="204"] input[data-ctl="${id}"]`;
const CSV_HEADER = 'time,temperature,humidity,dewPoint,lux3,lux4,luxSetpoint,alarmSetpoint,alarmDeadband,highAlarm,lowAlarm,luxOutput';

// Runs in the page: the colour drawn in chart name at time t and value v of the scale key, as [r, g, b].
function colourAt([name, t, v, key]) {
  const chart = document.querySelector(`.trend-chart[data-chart="${name}"]`);
  const canvas = chart.querySelector('canvas');
  const over = chart.querySelector('.u-over').getBoundingClientRect();
  const box = canvas.getBoundingClientRect();
  const d = window.rx4Trends.data(Number(document.querySelector('#trends').dataset.node));
  const c = d.charts.find((x) => x.name === name);
  const [xmin, xmax] = d.range;
  const [ymin, ymax] = c.scales[key];
  const px = over.left + ((t - xmin) / (xmax - xmin)) * over.width;
  const py = over.top + (1 - (v - ymin) / (ymax - ymin)) * over.height;
  const k = canvas.width / box.width;
  return [...canvas.getContext('2d').getImageData(Math.round((px - box.left) * k), Math.round((py - box.top) * k), 1, 1).data].slice(0, 3);
}

// A Wednesday afternoon: the site's time and the PC clock of tests that depend on the time of day.
const AFTERNOON = '2024-03-13 15:00:00';
const SET_TIME = ['--site-time', AFTERNOON, '--pc-time', AFTERNOON];

const reddish = ([r, g, b]) => r > g + 40 && r > b + 40;
const purplish = ([r, g, b]) => b > g + 4 && r > g + 4;

test('the plot shows the high alarm switch on after an alarm setpoint is written on the Temperature tab', async (t) => {
  const host = await startHost(t, ['--sample-every', '1']);
  await host.api('PUT', '/api/nodes/1/nv/35', { hex: '1388' });   // the alarm setpoint at 50 °C: no alarm
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.trends[data-node="1"]');
  const column = (d, name) => d.data[d.columns.indexOf(name)];
  // Samples taken before the setpoint was put may show an alarm; those after it do not.
  await page.waitForFunction(() => {
    const d = window.rx4Trends.data(1);
    return d && d.data[d.columns.indexOf('alarmSetpoint')].filter((v) => v === 50).length >= 3;
  }, null, { timeout: 15000 });
  const before = await page.evaluate(() => window.rx4Trends.data(1));
  assert.deepEqual(before.columns, ['time', ...CSV_HEADER.split(',').slice(1)]);
  const at50 = column(before, 'alarmSetpoint').map((v, i) => (v === 50 ? i : -1)).filter((i) => i >= 0);
  assert.ok(at50.every((i) => column(before, 'highAlarm')[i] === 0), 'no high alarm below the setpoint');

  // The sheet is open beside the panel; the panel keeps updating while the tab is used.
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Temperature")');
  await page.waitForFunction((sel) => !!document.querySelector(sel)?.value, T(204));
  await page.fill(T(204), '2');
  await page.fill(T(203), '5.00');
  await page.click('[data-template="204"] button[data-ctl="207"]');
  await page.waitForFunction((sel) => document.querySelector(sel).value === 'On', T(205), { timeout: 10000 });
  await page.waitForFunction(() => {
    const d = window.rx4Trends.data(1);
    const col = (name) => d.data[d.columns.indexOf(name)];
    return col('highAlarm').slice(-3).every((v) => v === 1) && col('alarmSetpoint').at(-1) === 5;
  }, null, { timeout: 15000 });

  const after = await page.evaluate(() => window.rx4Trends.data(1));
  const high = column(after, 'highAlarm');
  const firstOn = high.indexOf(1, at50.at(-1));
  assert.ok(firstOn > at50.at(-1) && high.slice(at50[0], firstOn).every((v) => v === 0), 'off, then on');
  assert.equal(column(after, 'alarmDeadband').at(-1), 2);
  assert.ok(after.follow, 'the plot follows the newest samples');
  const last = after.data[0].at(-1);
  const earlier = before.data[0].at(-1);
  // Drawn, beside the open sheet: the high alarm's strip is filled now and was not before; the band
  // stands around 5 °C now, and stood around 50 °C before.
  const just = last - Math.max(1, (after.range[1] - after.range[0]) / 400);
  assert.ok(reddish(await page.evaluate(colourAt, ['switches', just, 2.5, 'sw'])), 'high alarm strip drawn on');
  assert.ok(!reddish(await page.evaluate(colourAt, ['switches', earlier, 2.5, 'sw'])), 'high alarm strip off before');
  assert.ok(purplish(await page.evaluate(colourAt, ['temperature', just, 5.6, 'y'])), 'the band at the new setpoint');
  assert.ok(purplish(await page.evaluate(colourAt, ['temperature', earlier, 50.6, 'y'])), 'the band at the old setpoint');
  assert.ok(!purplish(await page.evaluate(colourAt, ['temperature', just, 50.6, 'y'])), 'no band at the old setpoint now');
});

// NV 15 as bytes: [day, period, start code, stop code], the holiday's codes, as the node stores them.
function schedule(periods, holiday = [0, 0]) {
  const b = Array(31).fill(0);
  for (const [day, period, start, stop] of periods) {
    b[(period === 1 ? 2 : 4) + 4 * day] = start;
    b[(period === 1 ? 1 : 3) + 4 * day] = stop;
  }
  [b[30], b[29]] = holiday;
  return b.map((x) => x.toString(16).padStart(2, '0')).join('').toUpperCase();
}

const bars = (page, calendar) => page.evaluate((c) =>
  [...document.querySelectorAll(`.week-cal rect.bar[data-calendar="${c}"]`)].map((r) => ({
    day: r.dataset.day, period: r.dataset.period, from: Number(r.dataset.from), to: Number(r.dataset.to),
    over: r.dataset.overMidnight === 'true', hatched: r.getAttribute('fill').startsWith('url('),
    title: r.querySelector('title').textContent,
  })), calendar);

test('the week view draws the node\'s calendar, marks a period over midnight and follows a Write', async (t) => {
  // At 15:00, after the holiday's period.
  const host = await startHost(t, SET_TIME);
  // Monday's period 1 from 22:00 to 6:00 (over midnight), Tuesday's 8:00 to 16:00, Friday's period 2
  // 12:00 to 13:30; every other period not set; the holiday from 8:00 to 12:00, and on.
  const put = await host.api('PUT', '/api/nodes/1/nv/15',
    { hex: schedule([[1, 1, 88, 24], [2, 1, 32, 64], [5, 2, 48, 54]], [32, 48]) });
  assert.equal(put.status, 200);
  await host.api('PUT', '/api/nodes/1/calendars/1', { holiday: true });
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.week[data-node="1"]');
  await page.locator('.week-cal[data-calendar="1"] rect.bar').first().waitFor();

  const week = await page.evaluate(() => window.rx4Trends.week(1));
  const note = week.calendars[0].days.find((d) => d.day === 1).periods[0].note;
  assert.ok(note.length > 0, 'the host notes the period over midnight');
  assert.deepEqual(await bars(page, 1), [
    { day: '1', period: '1', from: 0, to: 360, over: true, hatched: true, title: `Period 1: 22:00–6:00, 0:00 to 6:00. ${note}` },
    { day: '1', period: '1', from: 1320, to: 1440, over: true, hatched: true, title: `Period 1: 22:00–6:00, 22:00 to 24:00. ${note}` },
    { day: '2', period: '1', from: 480, to: 960, over: false, hatched: false, title: 'Period 1: 8:00–16:00, 8:00 to 16:00' },
    { day: '5', period: '2', from: 720, to: 810, over: false, hatched: false, title: 'Period 2: 12:00–13:30, 12:00 to 13:30' },
    { day: 'holiday', period: 'holiday', from: 480, to: 720, over: false, hatched: false, title: 'Holiday: 8:00–12:00, 8:00 to 12:00' },
  ]);
  assert.equal(await page.textContent('.week-cal[data-calendar="1"] h3'), 'Calendar 1: holiday inactive');
  assert.match(await page.textContent('.week-cal[data-calendar="2"] h3'), /^Calendar 2: /);
  assert.ok((await page.textContent('.week-cal[data-calendar="1"] svg')).includes('Holiday: on'));
  assert.ok((await page.textContent('#week-notes')).includes(`Calendar 1, Monday, Period 1 (22:00–6:00): ${note}`));
  const now = page.locator('.week-cal[data-calendar="1"] .now');
  assert.equal(await now.getAttribute('data-now-day'), String(week.weekday));
  assert.equal(await now.getAttribute('data-now-minute'), String(week.minute));

  // Monday's period 1 written as 7:00 to 9:00 on the calendar tab shows in the view once the Write lands.
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Calender 1")');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value === '22:00', at(201, 325));
  await page.fill(at(201, 325), '7:00');
  await page.fill(at(201, 361), '9:00');
  await page.click(at(201, 204));
  await page.waitForFunction(() => {
    const r = document.querySelector('.week-cal rect.bar[data-calendar="1"][data-day="1"][data-period="1"]');
    return r && r.dataset.from === '420' && r.dataset.to === '540' && r.dataset.overMidnight === 'false';
  }, null, { timeout: 8000 });
  assert.equal((await bars(page, 1)).filter((b) => b.day === '1').length, 1);
});

// The node's clock record (NV 4 sets it): year (two bytes), month, day, hour, minute, second.
function clockHex(d) {
  const b = [d.getFullYear() >> 8, d.getFullYear() & 255, d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()];
  return b.map((x) => x.toString(16).padStart(2, '0')).join('').toUpperCase();
}

test('the node list shows a node\'s clock against the PC\'s, warns when it is off, and the samples export as CSV', async (t) => {
  // The node's clock and the PC's start together.
  const host = await startHost(t, ['--sample-every', '1', ...SET_TIME]);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const diff = page.locator('tr[data-node="1"] td.clock .clock-diff');
  const warning = page.locator('tr[data-node="1"] td.clock .clock-warning');
  await page.waitForFunction(() => document.querySelector('tr[data-node="1"] td.clock .clock-diff')?.textContent !== '',
    null, { timeout: 15000 });
  assert.match(await diff.textContent(), /^[+−±]\d{1,2} s$/);
  assert.equal(await warning.isVisible(), false);

  // The node's clock an hour ahead of where it is.
  const b = (await nv(host, 13)).match(/../g).map((x) => parseInt(x, 16));
  const nodeNow = new Date((b[0] << 8) | b[1], b[2] - 1, b[3], b[4], b[5], b[6]);
  assert.equal((await host.api('PUT', '/api/nodes/1/nv/4', { hex: clockHex(new Date(nodeNow.getTime() + 3600e3)) })).status, 200);
  await warning.waitFor({ state: 'visible', timeout: 15000 });
  assert.match(await diff.textContent(), /^\+(1 h 00 min 0\d s|59 min 5\d s)$/);
  assert.equal(await warning.textContent(), '⚠ clock off by more than a minute');
  assert.match(await page.textContent('tr[data-node="1"] td.clock .node-clock'), /\d:\d\d:\d\d/);

  await page.click('button.trends[data-node="1"]');
  await page.waitForFunction(() => (window.rx4Trends.data(1)?.data[0].length ?? 0) >= 2, null, { timeout: 15000 });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#trend-export')]);
  assert.equal(download.suggestedFilename(), 'node-1-trend.csv');
  const lines = readFileSync(await download.path(), 'utf8').trim().split(/\r?\n/);
  assert.equal(lines[0], CSV_HEADER);
  assert.ok(lines.length >= 2);
  assert.match(lines[1], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,/);
});

test('the header and the trends panel say when sampling falls behind its interval', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-site-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const site = join(dir, 'site.json');
  const room = (n) => ({ name: `Room ${n}`, programId: '94 52 58 34 5F 32 63 2E' });
  writeFileSync(site, JSON.stringify({ nodes: [room(1), room(2)] }));
  // A node's twelve reads take 1.2 s, and a round reads one node at a time: 2.4 s against 1 s.
  const host = await startHost(t, ['--site', site, '--sample-every', '1', '--latency', '100', '--sample-parallel', '1']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.waitForSelector('#sampling-note:not([hidden])', { timeout: 15000 });
  assert.match(
    await page.textContent('#sampling-note'),
    /^Sampling falls behind: a round of 2 nodes takes 2\.\d s against an interval of 1 s$/,
  );
  const activity = (await host.api('GET', '/api/activity')).json;
  assert.equal(activity.sampling.behind, true);
  assert.equal(activity.sampling.interval, 1000);
  await page.click('button.trends[data-node="1"]');
  await page.waitForFunction(() => /Sampling falls behind/.test(document.querySelector('#trend-status').textContent), null, {
    timeout: 10000,
  });
});

// Runs in the page: a day at 10 s ending at now, the room at 21 °C but for one sample at 35 °C at
// spike, drawn through window.rx4Trends.render as if the host had sent it.
function renderSpikyDay([spike]) {
  const interval = 10000, rows = 8640, now = spike + 6 * 3600e3;
  const columns = ['time', 'temperature', 'humidity', 'dewPoint', 'lux3', 'lux4', 'luxSetpoint',
    'alarmSetpoint', 'alarmDeadband', 'highAlarm', 'lowAlarm', 'luxOutput'];
  const data = columns.map(() => new Array(rows));
  for (let i = 0; i < rows; i++) {
    const t = now - (rows - 1 - i) * interval;
    const row = [t, t === spike ? 35 : 21 + (i % 7) * 0.01, 40, 8, 300, 200, 500, 24, 1, 0, 0, 0];
    for (let c = 0; c < columns.length; c++) data[c][i] = row[c];
  }
  window.rx4Trends.render(1, { node: 1, interval, now, from: data[0][0], to: now, columns, data });
}

// Runs in the page: whether chart name draws red near time t and value v of scale key (within two
// pixels each way of where they fall).
function reddishNear([name, t, v, key]) {
  const chart = document.querySelector(`.trend-chart[data-chart="${name}"]`);
  const canvas = chart.querySelector('canvas');
  const over = chart.querySelector('.u-over').getBoundingClientRect();
  const box = canvas.getBoundingClientRect();
  const d = window.rx4Trends.data(1);
  const [ymin, ymax] = d.charts.find((x) => x.name === name).scales[key];
  const px = over.left + ((t - d.range[0]) / (d.range[1] - d.range[0])) * over.width;
  const py = over.top + (1 - (v - ymin) / (ymax - ymin)) * over.height;
  const k = canvas.width / box.width;
  const img = canvas.getContext('2d').getImageData(Math.round((px - box.left) * k) - 2, Math.round((py - box.top) * k), 5, 1).data;
  for (let i = 0; i < img.length; i += 4) if (img[i] > img[i + 1] + 40 && img[i] > img[i + 2] + 40) return true;
  return false;
}

test('a peak among more samples than pixels is drawn, and the legend gives the range\'s lowest, highest and mean', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.waitForSelector('button.trends[data-node="1"]');
  const spike = Date.UTC(2024, 2, 13, 12, 0, 5);
  await page.evaluate(renderSpikyDay, [spike]);
  const stat = (chart, series) => page.textContent(`.trend-chart[data-chart="${chart}"] .stats .stat[data-series="${series}"]`);
  await page.waitForFunction(() => /max 35\.00/.test(document.querySelector('.trend-chart[data-chart=temperature] .stats')?.textContent));
  const d = await page.evaluate(() => window.rx4Trends.data(1));
  assert.equal(d.data[0].length, 8640, 'the plot holds every sample');
  const temp = d.charts.find((c) => c.name === 'temperature');
  assert.ok(temp.points < 2000, `${temp.points} points drawn for 8640 samples`);
  assert.ok(temp.scales.y[1] >= 35, 'the scale reaches the peak');
  assert.ok(await page.evaluate(reddishNear, ['temperature', spike, 28, 'y']), 'the peak is drawn');
  const temps = d.data[1];
  const mean = temps.reduce((a, b) => a + b, 0) / temps.length;
  assert.equal(await stat('temperature', 'Temperature'), `Temperature: min 21.00 °C, max 35.00 °C, mean ${mean.toFixed(2)} °C`);
  assert.equal(await stat('humidity', 'Humidity'), 'Humidity: min 40.0 %, max 40.0 %, mean 40.0 %');
  assert.equal(await stat('switches', 'High alarm'), 'High alarm: on in 0 of 8640 samples');

  // Dragged out from three hours to one hour before the peak: the statistics are of those, the columns
  // drawn finer.
  const [x0, x1, y] = await page.evaluate(([a, b]) => {
    const over = document.querySelector('.trend-chart[data-chart=temperature] .u-over').getBoundingClientRect();
    const [min, max] = window.rx4Trends.data(1).range;
    const x = (v) => over.left + ((v - min) / (max - min)) * over.width;
    return [x(a), x(b), over.top + over.height / 2];
  }, [spike - 3 * 3600e3, spike - 3600e3]);
  await page.mouse.move(x0, y);
  await page.mouse.down();
  await page.mouse.move((x0 + x1) / 2, y);
  await page.mouse.move(x1, y);
  await page.mouse.up();
  await page.waitForFunction(() => !window.rx4Trends.data(1).follow);
  await page.waitForFunction(() => !/max 35\.00/.test(document.querySelector('.trend-chart[data-chart=temperature] .stats').textContent));
  const zoomed = await page.evaluate(() => window.rx4Trends.data(1));
  assert.ok(zoomed.range[1] < spike, 'zoomed before the peak');
  assert.ok(zoomed.charts[0].points > temp.points / 2, `${zoomed.charts[0].points} points drawn for two hours`);
  assert.match(await stat('temperature', 'Temperature'), /^Temperature: min 21\.00 °C, max 21\.06 °C, mean 21\.0\d °C$/);
});

test('a range by date and time, kept in the address with the node through a reload, and the panel full screen', async (t) => {
  const host = await startHost(t, ['--sample-every', '10', '--speed', '60', ...SET_TIME]);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.trends[data-node="1"]');
  const title = await page.textContent('#trends-title');
  await page.waitForFunction(() => (window.rx4Trends.data(1)?.data[0].length ?? 0) >= 12, null, { timeout: 20000 });
  assert.match(await page.evaluate(() => location.hash), /^#trends=1&span=86400000$/);
  // Between the second and the tenth sample, to the second.
  const [from, to] = await page.evaluate(() => {
    const times = window.rx4Trends.data(1).data[0];
    return [Math.ceil(times[1] / 1000) * 1000, Math.floor(times[9] / 1000) * 1000];
  });
  const local = (ms) => page.evaluate((x) => {
    const d = new Date(x), p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
  }, ms);
  await page.fill('#trend-from', await local(from));
  await page.fill('#trend-to', await local(to));
  await page.click('#trend-show');
  const shown = async () => {
    await page.waitForFunction(([a, b]) => {
      const d = window.rx4Trends.data(1);
      return d && !d.follow && d.range[0] === a && d.range[1] === b;
    }, [from, to], { timeout: 10000 });
    const d = await page.evaluate(() => window.rx4Trends.data(1));
    assert.ok(d.data[0].length >= 7 && d.data[0].every((x) => x >= from && x <= to), 'the samples of the range only');
    assert.equal(await page.locator('#trend-ranges button[aria-pressed=true]').count(), 0);
  };
  await shown();
  await page.waitForFunction((h) => location.hash === h, `#trends=1&from=${from}&to=${to}`);
  // Not followed: later samples do not come in.
  const held = await page.evaluate(() => window.rx4Trends.data(1).data[0].length);
  await page.waitForTimeout(1500);
  assert.equal(await page.evaluate(() => window.rx4Trends.data(1).data[0].length), held);
  // A from after the to is refused.
  await page.fill('#trend-from', await local(to + 60e3));
  await page.click('#trend-show');
  assert.equal(await page.textContent('#trend-status'), 'The from time must be before the to time.');

  // The address (without the token) shows the same after a reload and in a new tab.
  assert.ok(!page.url().includes(host.token), 'no token in the address');
  await page.reload();
  await page.waitForSelector('#trends:not([hidden])');
  await shown();
  assert.equal(await page.textContent('#trends-title'), title);
  await page.click('#trend-ranges button:text-is("Last hour")');
  await page.waitForFunction(() => location.hash === '#trends=1&span=3600000' && window.rx4Trends.data(1)?.follow);

  // Full screen: the panel and its charts take the window's width; Escape gives the room back.
  const width = () => page.evaluate(() => [document.querySelector('#trends').getBoundingClientRect().width,
    document.querySelector('.trend-chart canvas').getBoundingClientRect().width, innerWidth]);
  const [panelBefore, chartBefore] = await width();
  await page.click('#trends-full');
  assert.equal(await page.getAttribute('#trends-full', 'aria-pressed'), 'true');
  const [panelFull, chartFull, windowWidth] = await width();
  assert.ok(panelFull >= windowWidth - 20 && panelFull > panelBefore, `${panelFull} of ${windowWidth}`);
  assert.ok(chartFull > chartBefore + 100, `the charts widen from ${chartBefore} to ${chartFull}`);
  await page.keyboard.press('Escape');
  assert.equal(await page.getAttribute('#trends-full', 'aria-pressed'), 'false');
  assert.deepEqual((await width()).slice(0, 2), [panelBefore, chartBefore]);
  await page.click('#trends-full');
  await page.click('#trends-full');
  assert.equal((await width())[0], panelBefore);
  // Closed, the panel leaves the address.
  await page.click('#trends-close');
  assert.equal(await page.evaluate(() => location.hash), '');
});

test('another node compared on the same charts, in a colour of its own and named in the legend, through a reload', async (t) => {
  const host = await startHost(t, ['--sample-every', '10', '--speed', '60', ...SET_TIME]);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.trends[data-node="1"]');
  const other = await page.evaluate(() => Number([...document.querySelectorAll('button.trends')].map((b) => b.dataset.node).find((id) => id !== '1')));
  const name = await page.textContent(`#trend-compare option[value="${other}"]`);
  await page.selectOption('#trend-compare', String(other));
  await page.waitForFunction((id) => window.rx4Trends.data(1)?.compare[0]?.node === id &&
    document.querySelector('.trend-chart[data-chart=temperature] .u-legend')?.textContent.includes(':'), other, { timeout: 15000 });
  const d = await page.evaluate(() => window.rx4Trends.data(1));
  assert.equal(d.compare[0].node, other);
  assert.equal(d.compare[0].name, name);
  const label = `${name}: Temperature`;
  const legend = (chart) => page.evaluate((c) => [...document.querySelectorAll(`.trend-chart[data-chart="${c}"] .u-legend .u-series`)]
    .map((s) => [s.querySelector('.u-label')?.textContent, getComputedStyle(s.querySelector('.u-marker')).borderColor]), chart);
  const temp = await legend('temperature');
  const mine = temp.find(([l]) => l === label);
  assert.ok(mine, `${label} in ${JSON.stringify(temp)}`);
  const hum = await legend('humidity');
  const theirs = hum.find(([l]) => l === `${name}: Humidity`);
  assert.ok(theirs);
  assert.equal(theirs[1], mine[1], 'one colour for the node on every chart');
  const own = [...temp, ...hum].filter(([l]) => l && !l.startsWith(name) && l !== 'Time').map(([, c]) => c);
  assert.ok(!own.includes(mine[1]), `a colour of its own: ${mine[1]} among ${own}`);
  assert.ok(!(await legend('switches')).some(([l]) => l.startsWith(name)), 'no strips of the other node');
  await page.waitForSelector(`.trend-chart[data-chart=temperature] .stats .stat[data-series="${label}"]`);
  assert.match(await page.textContent(`.stat[data-series="${label}"]`), /^.+: Temperature: min -?\d+\.\d\d °C, max .+, mean .+$/);
  assert.equal(await page.locator(`#trend-compare option[value="${other}"]`).count(), 0, 'not offered twice');
  await page.waitForFunction((id) => location.hash === `#trends=1&compare=${id}&span=86400000`, other);

  await page.reload();
  await page.waitForFunction((l) => [...document.querySelectorAll('.trend-chart[data-chart=temperature] .u-legend .u-label')]
    .some((e) => e.textContent === l), label, { timeout: 15000 });
  assert.equal((await page.evaluate(() => window.rx4Trends.data(1))).compare[0].node, other);
  await page.click(`#trend-compared button[data-node="${other}"]`);
  await page.waitForFunction(() => location.hash === '#trends=1&span=86400000');
  assert.ok(!(await legend('temperature')).some(([l]) => l === label));
});
