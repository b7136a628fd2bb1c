// Browser timing: drawing a week of samples at 10 s (60,480 rows of the eleven sampled values) in the
// trends panel, in Debian's chromium against a freshly started rx4host. The samples are made up in the
// page (a room that warms by day, lux that follows daylight and clouds, alarms and the lux output
// switching, an hour offline) and drawn through window.rx4Trends.render, as if the host had sent them.
// Timed: the call and the next animation frame, once into a freshly opened panel and once redrawn into
// the open one. Usage: node bench/browser/plot.mjs [runs]   (RX4HOST names the host)
import { withHostPage, report } from './lib.mjs';

const runs = Number(process.argv[2] || 10);

// Runs in the page: the payload of GET /api/nodes/{id}/trend for a week at 10 s, ending now.
function weekPayload() {
  const interval = 10000, rows = 7 * 24 * 360, now = Date.now();
  const columns = ['time', 'temperature', 'humidity', 'dewPoint', 'lux3', 'lux4', 'luxSetpoint',
    'alarmSetpoint', 'alarmDeadband', 'highAlarm', 'lowAlarm', 'luxOutput'];
  const data = columns.map(() => new Array(rows));
  let seed = 12345;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  let cloud = 1, drift = 0;
  for (let i = 0; i < rows; i++) {
    const t = now - (rows - 1 - i) * interval;
    const hour = (t / 3600e3) % 24;
    const sun = Math.max(0, Math.sin(((hour - 6) / 12) * Math.PI));
    cloud = Math.min(1, Math.max(0.3, cloud + (rnd() - 0.5) * 0.02));
    drift = Math.max(-1, Math.min(1, drift + (rnd() - 0.5) * 0.01));
    const offline = i > rows / 2 && i < rows / 2 + 360;   // an hour without answers
    const temp = 21 + 1.8 * sun + drift + (rnd() - 0.5) * 0.04;
    const rh = 45 - 6 * sun + (rnd() - 0.5) * 0.3;
    const setpoint = i < rows * 0.8 ? 22 : 21.5;
    const lux3 = Math.round(900 * sun * cloud), lux4 = Math.round(700 * sun * cloud);
    const row = [t, +temp.toFixed(2), +rh.toFixed(1), +(temp - (100 - rh) / 5).toFixed(2), lux3, lux4, 500,
      setpoint, 1, temp > setpoint + 1 ? 1 : 0, temp < setpoint - 1 ? 1 : 0, lux3 < 500 ? 1 : 0];
    for (let c = 0; c < columns.length; c++) data[c][i] = offline && c > 0 ? null : row[c];
  }
  return { node: 1, interval, now, from: now - (rows - 1) * interval, to: now, columns, data };
}

// Runs in the page: ms from the call to the next animation frame, the panel closed first if fresh.
function timeRender([fresh]) {
  if (fresh && !document.querySelector('#trends').hidden) document.querySelector('#trends-close').click();
  const payload = window.benchPayload;
  return new Promise((resolve) => {
    const t0 = performance.now();
    window.rx4Trends.render(1, payload);
    requestAnimationFrame(() => resolve(performance.now() - t0));
  });
}

await withHostPage(async (page) => {
  await page.evaluate(`window.benchPayload = (${weekPayload.toString()})()`);
  const rows = await page.evaluate(() => window.benchPayload.data[0].length);
  for (const [fresh, label] of [[true, 'into a fresh panel'], [false, 'into the open panel']]) {
    const times = [];
    await page.evaluate(timeRender, [fresh]);   // warm-up
    for (let i = 0; i < runs; i++) times.push(await page.evaluate(timeRender, [fresh]));
    const held = await page.evaluate(() => window.rx4Trends.data(1).data[0].length);
    if (held !== rows) throw new Error(`the plot holds ${held} rows, not ${rows}`);
    report(`a week at 10 s (${rows} rows x 11 series) drawn ${label}`, times);
  }
});
