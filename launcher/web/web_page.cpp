// The page at /. Its script asks /state once a second, keeps the last
// minute of it, and draws the plot itself on a canvas; the picture is the
// MJPEG stream. With control on, a click on the picture clicks the screen
// point under it, and keys typed on the page go to the viewer.
#include "web/web_page.h"

namespace launcher {

// Supplies the whole page, markup, styles and script, as one constant string. In the browser,
// refresh runs at load and then once a second: it fetches /state, fills the two tables, adds a
// sample to history and redraws the canvas from it. The control flag and screen size in that reply
// are shared with the click and key handlers, so input stays off until a first reply has arrived.
// A refused /key or /click puts the server's text in the status line, where the next refresh
// replaces it. The img element pulls the stream by itself, apart from this polling.
const std::string& WebPageHtml() {
  // When interval_ms is not a number, the script derives it from fps: 25 gives 1000 / 25 = 40 ms.
  // With fps missing or 0 it stays null, which breaks the plotted line instead of drawing a zero.
  // On the 300-pixel canvas a sample 15 s old lands at 300 * (1 - 0.25) = 225, and a peak of 40 ms
  // puts the top of the scale at 44. Clicks are scaled from the displayed to the natural size,
  // then clamped to the screen: 101 pixels into a 320-wide picture shown 640 wide gives
  // floor(50.5) = 50.
  static const std::string page = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>csi_app</title>
<style>
  body { margin: 0; padding: 12px; background: #1d1f21; color: #e0e0e0;
         font: 14px/1.4 system-ui, sans-serif; }
  h1 { font-size: 16px; margin: 0 0 8px; font-weight: 600; }
  main { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
  #picture { display: block; max-width: min(100%, 100vw - 24px); height: auto;
             background: #000; image-rendering: pixelated; }
  #picture.control { cursor: crosshair; }
  aside { min-width: 260px; }
  table { border-collapse: collapse; }
  td { padding: 1px 10px 1px 0; font-variant-numeric: tabular-nums; }
  td:first-child { color: #9a9a9a; }
  .loss td:last-child { color: #ffb74d; }
  #plot { background: #111; margin-top: 8px; }
  .legend span { margin-right: 12px; }
  #status { color: #9a9a9a; margin-top: 6px; }
</style>
</head>
<body>
<h1>csi_app <span id="source"></span></h1>
<main>
  <img id="picture" src="/stream.mjpg" alt="the viewer's screen">
  <aside>
    <table id="figures"></table>
    <h1 style="margin-top:10px">Losses</h1>
    <table id="losses" class="loss"></table>
    <canvas id="plot" width="300" height="120"></canvas>
    <div class="legend"><span style="color:#4fc3f7">&#9632; interval ms</span><span
      style="color:#f06292">&#9632; latency ms</span></div>
    <div id="status"></div>
  </aside>
</main>
<script>
"use strict";
const LOSS_KEYS = ["empty", "lost", "skipped", "corrupt"];
const history = [];  // {t, interval, latency}, the last minute
let control = false;
let screen = {width: 0, height: 0};

function cell(row, text) { const td = document.createElement("td"); td.textContent = text; row.appendChild(td); }
function fill(table, pairs) {
  table.replaceChildren();
  for (const [key, value] of pairs) { const row = table.insertRow(); cell(row, key); cell(row, value); }
}

function drawPlot() {
  const canvas = document.getElementById("plot");
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  const now = Date.now();
  const values = history.flatMap(s => [s.interval, s.latency]).filter(v => v !== null);
  const top = Math.max(1, ...values) * 1.1;
  g.strokeStyle = "#333"; g.fillStyle = "#777"; g.font = "10px sans-serif";
  g.strokeRect(0, 0, canvas.width, canvas.height);
  g.fillText(top.toFixed(1) + " ms", 4, 12);
  g.fillText("-60 s", 4, canvas.height - 4);
  for (const [field, colour] of [["interval", "#4fc3f7"], ["latency", "#f06292"]]) {
    g.strokeStyle = colour; g.beginPath();
    let started = false;
    for (const s of history) {
      if (s[field] === null) { started = false; continue; }
      const x = canvas.width * (1 - (now - s.t) / 60000);
      const y = canvas.height * (1 - s[field] / top);
      if (started) g.lineTo(x, y); else g.moveTo(x, y);
      started = true;
    }
    g.stroke();
  }
}

function number(figures, key) { return typeof figures[key] === "number" ? figures[key] : null; }

async function refresh() {
  try {
    const reply = await fetch("/state", {cache: "no-store"});
    const state = await reply.json();
    const f = state.figures;
    document.getElementById("source").textContent = "- " + state.source;
    control = state.control; screen = state.screen;
    document.getElementById("picture").classList.toggle("control", control);
    const shown = Object.entries(f).filter(([k]) => !LOSS_KEYS.includes(k)).map(([k, v]) => [k, String(v)]);
    shown.push(["capturing", state.capturing ? "yes" : "no"]);
    shown.push(["server up", state.uptime_seconds.toFixed(0) + " s"]);
    fill(document.getElementById("figures"), shown);
    fill(document.getElementById("losses"), LOSS_KEYS.filter(k => k in f).map(k => [k, String(f[k])]));
    const fps = number(f, "fps");
    let interval = number(f, "interval_ms");
    if (interval === null && fps) interval = 1000 / fps;
    history.push({t: Date.now(), interval: interval, latency: number(f, "latency_ms")});
    while (history.length && Date.now() - history[0].t > 60000) history.shift();
    drawPlot();
    document.getElementById("status").textContent = control ? "control on: click the picture, type keys" : "";
  } catch (error) {
    document.getElementById("status").textContent = "no answer from the viewer: " + error;
  }
}

async function post(path, body) {
  const reply = await fetch(path, {method: "POST", headers: {"Content-Type": "application/json"},
                                   body: JSON.stringify(body)});
  if (!reply.ok) document.getElementById("status").textContent = await reply.text();
}

document.getElementById("picture").addEventListener("click", event => {
  if (!control) return;
  const picture = event.currentTarget;
  const box = picture.getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) * picture.naturalWidth / box.width);
  const y = Math.floor((event.clientY - box.top) * picture.naturalHeight / box.height);
  post("/click", {x: Math.min(Math.max(x, 0), screen.width - 1), y: Math.min(Math.max(y, 0), screen.height - 1)});
});
document.addEventListener("keydown", event => {
  if (!control || event.ctrlKey || event.altKey || event.metaKey || event.key.length !== 1) return;
  post("/key", {key: event.key});
});
// A stream that broke (the viewer restarted, a proxy cut it) comes back.
document.getElementById("picture").addEventListener("error", event => {
  setTimeout(() => { event.target.src = "/stream.mjpg?" + Date.now(); }, 1000);
});

refresh();
setInterval(refresh, 1000);
</script>
</body>
</html>
)PAGE";
  // The reference is to a static built on the first call, so callers share one copy that lasts
  // until the program exits. Nothing of the current run is written into the text: the source,
  // figures and control flag reach the page through /state, so the keys the script reads must
  // match that JSON. The script shows them through textContent, so a source holding a < appears as
  // typed and is not parsed as markup. The raw string ends at the first )PAGE followed by a quote,
  // a sequence the page itself therefore cannot contain.
  return page;
}

}  // namespace launcher
