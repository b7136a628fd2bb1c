// Browser timing: a zoom of the trends panel with marks of writes on its time axis, in Debian's chromium
// against a freshly started rx4host. The alarm setpoint of node 1 is written `marks` times through the
// API (each write a mark; the node keeps 500 at most), the panel opened on node 1, and a wheel zoom in the
// top chart timed from the event to the next animation frame, against the same zoom without marks.
// Usage: node bench/browser/marks.mjs [runs] [marks]   (RX4HOST names the host)
import { withHostPage, report } from './lib.mjs';

const runs = Number(process.argv[2] || 20);
const marks = Number(process.argv[3] || 500);
const ARGS = ['--sample-every', '10', '--speed', '60'];

// Runs in the page: ms from each wheel event (in and out by turns) to the next animation frame.
function timeZooms(count) {
  const over = document.querySelector('.trend-chart .u-over');
  const r = over.getBoundingClientRect();
  const times = [];
  return (async () => {
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      over.dispatchEvent(new WheelEvent('wheel', {
        deltaY: i % 2 ? 100 : -100, clientX: r.left + r.width / 2, clientY: r.top + 10, bubbles: true, cancelable: true,
      }));
      await new Promise((resolve) => requestAnimationFrame(resolve));
      times.push(performance.now() - t0);
    }
    return times;
  })();
}

for (const writes of [0, marks]) {
  await withHostPage(async (page, url) => {
    const base = new URL(url).origin;
    const token = new URL(url).searchParams.get('token');
    for (let i = 0; i < writes; i++) {
      await fetch(`${base}/api/nodes/1/nv/35`, {
        method: 'PUT',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ hex: i % 2 ? '0708' : '0712' }),
      });
    }
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.click('button.trends[data-node="1"]');
    const want = Math.min(writes, 500);
    await page.waitForFunction((n) => (window.rx4Trends.data(1)?.marks.length ?? -1) >= n &&
      window.rx4Trends.data(1).data[0].length > 3, want, { timeout: 60000 });
    await page.evaluate(timeZooms, 4); // warm-up
    report(`a wheel zoom of the trends with ${want} marks`, await page.evaluate(timeZooms, runs));
  }, ARGS);
}
