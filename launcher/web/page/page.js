// The viewer's page: reads /state and /history once a second, shows the
// figures in words and the last minute as two plots, and once the page has
// loaded reads /stream.mjpg itself, part by part, so that each part's frame
// number and times give the latency to this browser. With control on, the
// buttons, a click on the picture and the listed keys drive the viewer.
"use strict";

const PLOT_SECONDS = 60;
const KEYS = new Set(["c", "s", "p", "q", "/", "]"]);
const page = {
  control: false,
  buttons: [],          // the tool's buttons on its screen, from /state
  clockOffsetUs: null,  // the viewer's clock minus this browser's
  bestRoundTripUs: Infinity,
  browserLatency: [],   // {atMs, ms}: parts that showed a new frame
  browserSeries: [],    // {atMs, ms}: the p50 of each second, for the plot
  lastSeq: null,
  band: null,           // the last part's band ("capture stopped", ...), "" when live
  parts: 0,             // stream parts shown
  pictureUrl: null,
};

function nowUs() { return (performance.timeOrigin + performance.now()) * 1000; }
function $(id) { return document.getElementById(id); }

// ---- figures --------------------------------------------------------------

function figure(figures, key) {
  const value = figures[key];
  return value === undefined || value === null || value === "-" ? null : value;
}

function fixed(value, digits) {
  return typeof value === "number" ? value.toFixed(digits) : value;
}

function duration(seconds) {
  if (typeof seconds !== "number") return null;
  const whole = Math.floor(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = String(whole % 60).padStart(2, "0");
  return minutes > 0 ? `${minutes} min ${rest} s` : `${whole} s`;
}

// rows: [label, value or null, unit, {loss: true}]; a loss is marked only
// when it is not 0.
function fillTable(table, rows) {
  table.replaceChildren();
  for (const [label, value, unit, options] of rows) {
    const row = table.insertRow();
    const known = value !== null && value !== undefined;
    row.insertCell().textContent = label;
    const cell = row.insertCell();
    cell.className = "value";
    cell.textContent = known ? String(value) : "unknown";
    const unitCell = row.insertCell();
    unitCell.className = "unit";
    unitCell.textContent = known ? unit || "" : "";
    if (options && options.loss && known && Number(value) !== 0) row.className = "bad";
  }
}

function browserLatencyP50() {
  const since = performance.now() - 1000;
  const recent = page.browserLatency.filter(s => s.atMs >= since).map(s => s.ms).sort((a, b) => a - b);
  return recent.length ? recent[Math.floor((recent.length - 1) / 2)] : null;
}

function showFigures(state) {
  const f = state.figures;
  const loss = {loss: true};
  fillTable($("camera-figures"), [
    ["Size", figure(f, "size"), "pixels"],
    ["Format", figure(f, "format"), ""],
    ["Frame rate", fixed(figure(f, "fps"), 1), "fps"],
  ]);
  const frames = [
    ["Delivered", figure(f, "delivered"), "frames"],
    ["Lost", figure(f, "lost"), "frames", loss],
    ["Skipped", figure(f, "skipped"), "frames", loss],
    ["Corrupt", figure(f, "corrupt"), "frames", loss],
    ["Empty reads", figure(f, "empty"), "reads", loss],
  ];
  if ("repeated" in f) frames.push(["Repeated", figure(f, "repeated"), "frames", loss]);
  fillTable($("frame-figures"), frames);
  const browser = browserLatencyP50();
  fillTable($("timing-figures"), [
    ["Interval", fixed(figure(f, "interval_ms"), 1), "ms"],
    ["Jitter", fixed(figure(f, "jitter_ms"), 1), "ms"],
    ["Longest interval", fixed(figure(f, "interval_max_ms"), 1), "ms"],
    ["Latency to screen", fixed(figure(f, "latency_ms"), 1), "ms"],
    ["Longest latency", fixed(figure(f, "latency_max_ms"), 1), "ms"],
    ["Latency to this browser", browser === null ? null : browser.toFixed(1), "ms"],
  ]);
  fillTable($("run-figures"), [
    ["Running for", duration(figure(f, "time")), ""],
    ["Capturing", state.capturing ? "yes" : "no", ""],
    ["Pictures shown", figure(f, "pictures"), ""],
    ["Stream clients", state.stream_watchers, ""],
  ]);
}

function showState(state) {
  $("source").textContent = state.source;
  const badge = $("capture-state");
  badge.textContent = state.capturing ? "capturing" : "capture stopped";
  badge.className = "badge " + (state.capturing ? "on" : "off");
  page.control = state.control;
  page.buttons = state.buttons || [];
  $("picture").classList.toggle("control", page.control);
  for (const button of document.querySelectorAll("#buttons button")) {
    const known = page.buttons.some(b => b.label === button.dataset.tool);
    button.disabled = !page.control || !known;
    button.title = !page.control ? "control is off: start csi_app with --http-control"
                 : known ? "" : "the viewer shows no such button now";
  }
  $("control-note").textContent = page.control
    ? "Control on: the buttons press the viewer's own buttons."
    : "Control is off, so the buttons are disabled: start csi_app with --http-control to use them.";
  showFigures(state);
}

// ---- plots ----------------------------------------------------------------

function niceStep(range, lines) {
  const raw = range / lines;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const factor of [1, 2, 2.5, 5, 10]) if (raw <= factor * power) return factor * power;
  return 10 * power;
}

function drawGrid(g, box, top, step) {
  g.strokeStyle = "#333"; g.fillStyle = "#8a8a8a"; g.font = "11px sans-serif"; g.lineWidth = 1;
  g.setLineDash([]);
  for (let value = 0; value <= top + 1e-9; value += step) {
    const y = box.bottom - (value / top) * (box.bottom - box.top);
    g.beginPath(); g.moveTo(box.left, y); g.lineTo(box.right, y); g.stroke();
    g.fillText(String(Number(value.toFixed(2))), 4, y + 4);
  }
  for (let seconds = 0; seconds <= PLOT_SECONDS; seconds += 10) {
    const x = box.right - (seconds / PLOT_SECONDS) * (box.right - box.left);
    g.beginPath(); g.moveTo(x, box.top); g.lineTo(x, box.bottom); g.stroke();
    g.fillText(seconds ? `-${seconds} s` : "now", x - 14, box.bottom + 14);
  }
}

// series: [{points: [[secondsAgo, value]], colour, dashed}]
function drawPlot(canvas, series) {
  const scale = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width, height = canvas.clientHeight || canvas.height;
  canvas.width = width * scale; canvas.height = height * scale;
  const g = canvas.getContext("2d");
  g.setTransform(scale, 0, 0, scale, 0, 0);
  g.clearRect(0, 0, width, height);
  const box = {left: 44, right: width - 10, top: 10, bottom: height - 22};
  const values = series.flatMap(s => s.points.map(p => p[1]));
  const peak = Math.max(0.1, ...values) * 1.15;
  const step = niceStep(peak, 4);
  const top = Math.ceil(peak / step) * step;
  drawGrid(g, box, top, step);
  for (const s of series) {
    g.strokeStyle = s.colour; g.lineWidth = s.width || 2; g.setLineDash(s.dashed ? [6, 4] : []);
    g.beginPath();
    let started = false;
    for (const [ago, value] of s.points) {
      const x = box.right - (ago / PLOT_SECONDS) * (box.right - box.left);
      const y = box.bottom - (value / top) * (box.bottom - box.top);
      if (started) g.lineTo(x, y); else g.moveTo(x, y);
      started = true;
    }
    g.stroke();
  }
}

function pointsOf(rows, key, newest) {
  return rows.filter(r => typeof r[key] === "number" && typeof r.time === "number")
             .map(r => [newest - r.time, r[key]]).filter(p => p[0] <= PLOT_SECONDS);
}

function showHistory(history) {
  const rows = history.rows || [];
  const newest = rows.length ? rows[rows.length - 1].time : 0;
  const interval = [
    {points: pointsOf(rows, "interval_max_ms", newest), colour: "#1e5f7f", width: 1},
    {points: pointsOf(rows, "interval_ms", newest), colour: "#4fc3f7"},
  ];
  if (typeof history.nominal_interval_ms === "number" && rows.length) {
    const oldest = Math.min(PLOT_SECONDS, newest - rows[0].time);
    interval.push({points: [[oldest, history.nominal_interval_ms], [0, history.nominal_interval_ms]],
                   colour: "#9e9e9e", dashed: true, width: 1});
  }
  drawPlot($("interval-plot"), interval);
  const nowMs = performance.now();
  const browser = page.browserSeries.map(s => [(nowMs - s.atMs) / 1000, s.ms]);
  drawPlot($("latency-plot"), [
    {points: pointsOf(rows, "latency_max_ms", newest), colour: "#7f2f4a", width: 1},
    {points: pointsOf(rows, "latency_ms", newest), colour: "#f06292"},
    {points: browser.filter(p => p[0] <= PLOT_SECONDS), colour: "#aed581"},
  ]);
}

// ---- polling --------------------------------------------------------------

// The viewer's clock against this browser's: the reply with the shortest
// round trip gives the best estimate.
function noteClock(state, sentUs, receivedUs) {
  if (typeof state.clock_us !== "number") return;
  const roundTrip = receivedUs - sentUs;
  if (roundTrip <= page.bestRoundTripUs) {
    page.bestRoundTripUs = roundTrip;
    page.clockOffsetUs = state.clock_us - (sentUs + receivedUs) / 2;
  }
}

async function refresh() {
  try {
    const sentUs = nowUs();
    const reply = await fetch("/state", {cache: "no-store"});
    const state = await reply.json();
    noteClock(state, sentUs, nowUs());
    const p50 = browserLatencyP50();
    if (p50 !== null) page.browserSeries.push({atMs: performance.now(), ms: p50});
    const oldest = performance.now() - PLOT_SECONDS * 1000;
    page.browserSeries = page.browserSeries.filter(s => s.atMs >= oldest);
    page.browserLatency = page.browserLatency.filter(s => s.atMs >= performance.now() - 2000);
    showState(state);
    const history = await (await fetch("/history", {cache: "no-store"})).json();
    showHistory(history);
    $("status").textContent = "";
  } catch (error) {
    $("status").textContent = "no answer from the viewer: " + error;
  }
}

// ---- the stream -----------------------------------------------------------

const CRLF2 = [13, 10, 13, 10];

function indexOf(bytes, pattern, from) {
  outer: for (let i = from; i + pattern.length <= bytes.length; ++i) {
    for (let j = 0; j < pattern.length; ++j) if (bytes[i + j] !== pattern[j]) continue outer;
    return i;
  }
  return -1;
}

function partHeaders(bytes) {
  const headers = {};
  for (const line of new TextDecoder().decode(bytes).split("\r\n")) {
    const colon = line.indexOf(":");
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return headers;
}

function showPart(jpeg, headers, receivedUs) {
  const seq = headers["x-frame-seq"];
  const capture = Number(headers["x-capture-time"]);
  const fresh = seq !== undefined && seq !== page.lastSeq && !headers["x-picture"];
  if (fresh && capture > 0 && page.clockOffsetUs !== null) {
    const ms = (receivedUs + page.clockOffsetUs - capture) / 1000;
    page.browserLatency.push({atMs: performance.now(), ms: Math.max(0, ms)});
  }
  if (seq !== undefined) page.lastSeq = seq;
  page.band = headers["x-picture"] || "";
  page.parts += 1;
  const picture = $("picture");
  const url = URL.createObjectURL(new Blob([jpeg], {type: "image/jpeg"}));
  const previous = page.pictureUrl;
  page.pictureUrl = url;
  picture.src = url;
  if (previous) setTimeout(() => URL.revokeObjectURL(previous), 1000);
}

// Reads the multipart stream part by part; each part's headers hold its
// length, so the picture is known complete without looking for a boundary.
async function readStream() {
  const reply = await fetch("/stream.mjpg", {cache: "no-store"});
  if (!reply.ok || !reply.body) throw new Error("the stream answered " + reply.status);
  const reader = reply.body.getReader();
  let buffer = new Uint8Array(0);
  for (;;) {
    const {value, done} = await reader.read();
    if (done) return;
    const joined = new Uint8Array(buffer.length + value.length);
    joined.set(buffer); joined.set(value, buffer.length);
    buffer = joined;
    for (;;) {
      const end = indexOf(buffer, CRLF2, 0);
      if (end < 0) break;
      const headers = partHeaders(buffer.subarray(0, end));
      const length = Number(headers["content-length"]);
      if (!(length >= 0)) throw new Error("a stream part without its length");
      if (buffer.length < end + 4 + length) break;
      showPart(buffer.slice(end + 4, end + 4 + length), headers, nowUs());
      buffer = buffer.subarray(end + 4 + length);
    }
  }
}

// A stream that broke (the viewer restarted, a proxy cut it) comes back.
async function keepStreaming() {
  for (;;) {
    try {
      await readStream();
    } catch (error) {
      $("status").textContent = "the picture stream broke off: " + error + "; trying again";
    }
    await new Promise(resolve => setTimeout(resolve, 1000));
  }
}

// ---- control --------------------------------------------------------------

// One input at a time, in the order given: each answer comes once the viewer
// has handled it, so a quick "size up, capture" is not taken the wrong way round.
let inputs = Promise.resolve();
function post(path, body) {
  inputs = inputs.then(async () => {
    const reply = await fetch(path, {method: "POST", headers: {"Content-Type": "application/json"},
                                     body: JSON.stringify(body)});
    if (!reply.ok) $("status").textContent = await reply.text();
  }).catch(error => { $("status").textContent = "the viewer did not take the input: " + error; });
  return inputs;
}

function pressToolButton(label) {
  const button = page.buttons.find(b => b.label === label);
  if (!page.control || !button) return;
  post("/click", {x: button.x + Math.floor(button.width / 2), y: button.y + Math.floor(button.height / 2)});
}

function wireControl() {
  for (const button of document.querySelectorAll("#buttons button")) {
    button.addEventListener("click", () => pressToolButton(button.dataset.tool));
  }
  $("picture").addEventListener("click", event => {
    if (!page.control) return;
    const picture = event.currentTarget;
    const box = picture.getBoundingClientRect();
    const x = Math.floor((event.clientX - box.left) * picture.naturalWidth / box.width);
    const y = Math.floor((event.clientY - box.top) * picture.naturalHeight / box.height);
    post("/click", {x: Math.min(Math.max(x, 0), picture.naturalWidth - 1),
                    y: Math.min(Math.max(y, 0), picture.naturalHeight - 1)});
  });
  document.addEventListener("keydown", event => {
    if (!page.control || event.ctrlKey || event.altKey || event.metaKey) return;
    if (!KEYS.has(event.key.toLowerCase())) return;
    post("/key", {key: event.key.toLowerCase()});
  });
}

wireControl();
refresh();
setInterval(refresh, 1000);
// The stream starts after the load, so that the page's load ends: a CI job's
// screenshot of it returns, with the picture the page loaded.
window.addEventListener("load", () => { keepStreaming(); });
