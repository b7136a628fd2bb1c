// An init script for the browser benchmarks: it watches the page's WebSocket from inside the page and
// keeps, in window.__wire, every message received (time, bytes, the text) and sent (time, text), and
// the script time spent in the page's message handlers. It works with either form of the view's
// protocol, so one build can be measured against another.
export function watchWire() {
  const wire = { received: [], sent: [], handlerMs: 0 };
  window.__wire = wire;
  const Native = window.WebSocket;
  const Watched = function WebSocket(url, protocols) {
    const ws = protocols === undefined ? new Native(url) : new Native(url, protocols);
    const add = ws.addEventListener.bind(ws);
    ws.addEventListener = (type, fn, opts) => {
      if (type !== 'message') return add(type, fn, opts);
      return add(type, (e) => {
        const t0 = performance.now();
        wire.received.push({ t: t0, bytes: new TextEncoder().encode(e.data).length, text: e.data });
        try { fn(e); } finally { wire.handlerMs += performance.now() - t0; }
      }, opts);
    };
    const send = ws.send.bind(ws);
    ws.send = (data) => { wire.sent.push({ t: performance.now(), text: data }); send(data); };
    return ws;
  };
  Watched.prototype = Native.prototype;
  for (const k of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) Watched[k] = Native[k];
  window.WebSocket = Watched;
}
