// A TCP proxy that holds every chunk for a while in each direction, as a slow network would, for the
// page's WebSocket. It names the real server in the Host header of the upgrade request (the server
// answers only for its own address). Used by the view tests and the typing benchmark.
import net from 'node:net';

export async function startDelayProxy(target, delayMs) {
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(Number(target.port), target.hostname);
    sockets.add(client).add(upstream);
    const later = (fn) => (delayMs > 0 ? setTimeout(fn, delayMs) : setImmediate(fn));
    let head = Buffer.alloc(0);
    client.on('data', (chunk) => {
      if (head !== null) {
        head = Buffer.concat([head, chunk]);
        if (head.indexOf('\r\n\r\n') < 0) return;
        chunk = Buffer.from(head.toString('latin1').replace(/^Host: .*$/im, `Host: ${target.host}`), 'latin1');
        head = null;
      }
      later(() => upstream.write(chunk));
    });
    upstream.on('data', (chunk) => later(() => client.write(chunk)));
    const end = () => later(() => { client.destroy(); upstream.destroy(); });
    client.on('close', end).on('error', end);
    upstream.on('close', end).on('error', end);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () => { for (const s of sockets) s.destroy(); server.close(); },
  };
}

// Makes the page open its WebSocket through the proxy on port.
export async function routeWebSocket(page, port) {
  await page.addInitScript((p) => {
    const Native = window.WebSocket;
    const Routed = function WebSocket(url, protocols) {
      const u = new URL(url, location.href);
      u.port = String(p);
      return new Native(u.href, protocols);
    };
    Routed.prototype = Native.prototype;
    for (const k of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) Routed[k] = Native[k];
    window.WebSocket = Routed;
  }, port);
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
