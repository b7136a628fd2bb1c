// A TCP proxy that holds every chunk for a while in each direction, as a slow network would. The page
// is opened through it (page.goto(proxy.url)); until a connection becomes a WebSocket, the proxy names
// the real server in the Host and Origin headers, since the server answers only for its own address.
// Used by the view tests and the typing benchmark.
import net from 'node:net';

export async function startDelayProxy(hostUrl, delayMs) {
  const target = new URL(hostUrl);
  const sockets = new Set();
  // Bytes that crossed towards the server and towards the page, and towards the page on WebSockets.
  const counted = { up: 0, down: 0, socketDown: 0 };
  const server = net.createServer((client) => {
    const upstream = net.connect(Number(target.port), target.hostname);
    sockets.add(client).add(upstream);
    const later = (fn) => (delayMs > 0 ? setTimeout(fn, delayMs) : setImmediate(fn));
    let upgraded = false;
    client.on('data', (chunk) => {
      if (!upgraded) {
        chunk = Buffer.from(chunk.toString('latin1')
          .replace(/^Host: .*$/gim, `Host: ${target.host}`)
          .replace(/^Origin: .*$/gim, `Origin: ${target.origin}`), 'latin1');
      }
      counted.up += chunk.length;
      later(() => upstream.write(chunk));
    });
    upstream.on('data', (chunk) => {
      counted.down += chunk.length;
      if (upgraded) counted.socketDown += chunk.length;
      if (!upgraded && chunk.includes('101 Switching Protocols')) upgraded = true;
      later(() => client.write(chunk));
    });
    const end = () => later(() => { client.destroy(); upstream.destroy(); });
    client.on('close', end).on('error', end);
    upstream.on('close', end).on('error', end);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const url = new URL(hostUrl);
  url.port = String(port);
  return {
    url: url.href,
    bytes: counted,
    close: () => { for (const s of sockets) s.destroy(); server.close(); },
  };
}

// The text the host's window model holds for the control at selector, read from a snapshot of a
// connection of its own once the page has no unacknowledged input.
export async function modelText(page, selector) {
  await page.waitForFunction(() => window.rx4View.pending() === 0);
  return page.evaluate(async (sel) => {
    const hwnd = Number(document.querySelector(sel).closest('[data-hwnd]').dataset.hwnd);
    const ws = new WebSocket(`ws://${location.host}/ws`, ['rx4', 'token.' + sessionStorage.getItem('rx4-token')]);
    const snap = await new Promise((resolve, reject) => {
      ws.addEventListener('message', (e) => resolve(JSON.parse(e.data)), { once: true });
      ws.addEventListener('error', reject);
    });
    ws.close();
    return snap.windows.find((w) => w.hwnd === hwnd).text;
  }, selector);
}
