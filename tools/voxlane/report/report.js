(function () {
'use strict';
var D = JSON.parse(document.getElementById('voxlane-data').textContent);
var S = D.sessions, R = D.refusals, run = D.run;
var nDev = D.devices.length, nSes = S.d.length, nRef = R.d.length;
var tEnd = Math.max(1, run.elapsedMs);
for (var i = 0; i < nSes; i++) { if (S.e[i] > tEnd) tEnd = S.e[i]; }
var END = ['open', 'stopped', 'stop failed', 'stop refused', 'start failed', 'timed out', 'interrupted'];
var END_CLASS = ['open', 'stopped', 'failed', 'failed', 'failed', 'timedout', 'interrupted'];
var css = getComputedStyle(document.documentElement);
function color(name) { return css.getPropertyValue('--' + name).trim(); }
var NS = 'http://www.w3.org/2000/svg';
var MAX_LANES = 48, LANE_H = 18, LANE_GAP = 5, LABEL_W = 170, AXIS_H = 24;

function esc(text) { return String(text).replace(/[&<>"']/g, function (c) { return '&#' + c.charCodeAt(0) + ';'; }); }
function secs(ms) { return (ms / 1000).toFixed(3) + 's'; }
function num(n) { return n.toLocaleString('en-US'); }

// Per device: its sessions, its refusals, and what went wrong (bits).
var sesOf = [], refOf = [], flags = new Uint8Array(nDev);
for (i = 0; i < nDev; i++) { sesOf.push([]); refOf.push([]); }
var F = { refused: 1, failed: 2, timedout: 4, interrupted: 8, stopfailed: 16, open: 32 };
var KIND_FLAG = [F.open, 0, F.stopfailed, F.stopfailed, F.failed, F.timedout, F.interrupted];
for (i = 0; i < nSes; i++) { sesOf[S.d[i]].push(i); flags[S.d[i]] |= KIND_FLAG[S.k[i]]; }
for (i = 0; i < nRef; i++) { refOf[R.d[i]].push(i); flags[R.d[i]] |= F.refused; }
var indexOf = {};
D.devices.forEach(function (id, n) { indexOf[id] = n; });

// --- Header and cards
(function () {
  var verdict = document.createElement('span');
  var what = run.command === 'broadcast' ? 'the broadcast' : run.command === 'd2d' ? 'the device-to-device talk' : 'the talk';
  var held = run.expectHeld > 0 ? 'every expectation held' : 'every call worked';
  if (run.interrupted) { verdict.className = 'verdict int'; verdict.textContent = 'interrupted'; }
  else if (run.exit === 0) { verdict.className = 'verdict ok'; verdict.textContent = run.byCommand ? (run.command === 'talk' ? 'the talk worked' : 'every talk worked') : held; }
  else { verdict.className = 'verdict bad'; verdict.textContent = run.byCommand ? what + ' failed' : 'FAILED'; }
  document.getElementById('title').appendChild(verdict);
  var facts = [num(nDev) + (nDev === 1 ? ' device' : ' devices'), num(nSes) + (nSes === 1 ? ' session' : ' sessions'),
    secs(run.elapsedMs) + ' of platform time', num(run.events) + ' listener callbacks', 'time scale ' + run.timeScale,
    'seed ' + run.seed, 'exit ' + run.exit];
  if (run.platform === 'rtsp') facts.splice(4, 2, 'RTSP platform: ' + run.devicesFile);
  if (!run.byCommand && run.expectHeld + run.expectFailed > 0) facts.push('expectations ' + run.expectHeld + ' held, ' + run.expectFailed + ' failed');
  if (run.failedCalls > 0) facts.push(run.failedCalls + ' failed calls');
  document.getElementById('facts').textContent = facts.join('  \u00b7  ');
  var t = D.total;
  var cards = [['started', t[0], 'pending'], ['confirmed', t[1], 'confirmed'], ['refused', t[2], 'refused'], ['failed', t[3], 'failed'],
    ['timed out', t[4], 'timedout'], ['interrupted', t[5], 'interrupted'], ['stopped', t[6], 'stopped'], ['stop failed', t[7], 'failed']];
  document.getElementById('cards').innerHTML = cards.map(function (c) {
    return '<div class="card"><div class="n">' + num(c[1]) + '</div><div class="l"><span class="sw" style="background:var(--' + c[2] + ')"></span>' + c[0] + '</div></div>';
  }).join('');
  var legend = [['pending', 'start requested, no result yet'], ['confirmed', 'confirmed'], ['stopping', 'stop requested'],
    ['stopped', 'stopped'], ['failed', 'start or stop failed'], ['timedout', 'timed out'], ['interrupted', 'interrupted'], ['refused', 'refused at once'], ['open', 'open at the end']];
  document.getElementById('legend').innerHTML = legend.map(function (l) {
    return '<span><span class="sw" style="background:var(--' + l[0] + ')"></span>' + l[1] + '</span>';
  }).join('');
})();

// --- Filter
var view = { t0: 0, t1: tEnd, text: '', state: 'all' };
function matches() {
  var tokens = view.text.split(/[\s,]+/).filter(function (t) { return t.length > 0; });
  var ranges = [], words = [];
  tokens.forEach(function (t) {
    var m = t.indexOf('..');
    if (m > 0 && indexOf.hasOwnProperty(t.slice(0, m)) && indexOf.hasOwnProperty(t.slice(m + 2))) {
      ranges.push([indexOf[t.slice(0, m)], indexOf[t.slice(m + 2)]]);
    } else { words.push(t.toLowerCase()); }
  });
  var want = view.state === 'all' ? 0 : view.state === 'problem' ? (F.refused | F.failed | F.timedout | F.interrupted | F.stopfailed) : F[view.state];
  var out = [];
  for (var n = 0; n < nDev; n++) {
    if (want !== 0 && (flags[n] & want) === 0) continue;
    if (tokens.length > 0) {
      var hit = ranges.some(function (r) { return n >= Math.min(r[0], r[1]) && n <= Math.max(r[0], r[1]); });
      if (!hit) { var id = D.devices[n].toLowerCase(); hit = words.some(function (w) { return id.indexOf(w) >= 0; }); }
      if (!hit) continue;
    }
    out.push(n);
  }
  return out;
}

// --- Timeline
var plot = document.getElementById('plot'), tip = document.getElementById('tip');
function niceStep(span, count) {
  var raw = span / count, mag = Math.pow(10, Math.floor(Math.log10(raw))), steps = [1, 2, 5, 10];
  for (var s = 0; s < steps.length; s++) { if (steps[s] * mag >= raw) return steps[s] * mag; }
  return 10 * mag;
}
function segment(parts, x0, x1, y, h, cls) {
  if (x1 <= x0) x1 = x0 + 1;
  parts.push('<rect x="' + x0.toFixed(1) + '" y="' + y + '" width="' + (x1 - x0).toFixed(1) + '" height="' + h + '" fill="var(--' + cls + ')"/>');
}
function sessionText(i) {
  var lines = [D.devices[S.d[i]] + '  session ' + S.n[i]];
  if (S.s[i] >= 0) lines.push('start requested  ' + secs(S.s[i]));
  if (S.r[i] >= 0) lines.push((S.c[i] === 0 ? 'confirmed        ' : 'start failed     ') + secs(S.r[i]) + (S.s[i] >= 0 ? '  (' + (S.r[i] - S.s[i]) + ' ms)' : '') + (S.c[i] !== 0 ? '  ret=' + S.c[i] : ''));
  if (S.p[i] >= 0) lines.push('stop requested   ' + secs(S.p[i]));
  if (S.e[i] >= 0) lines.push(END[S.k[i]] + '  ' + secs(S.e[i]) + (S.k[i] === 1 && S.p[i] >= 0 ? '  (' + (S.e[i] - S.p[i]) + ' ms)' : '') + (S.x[i] !== 0 ? '  code=' + S.x[i] : ''));
  else lines.push(run.interrupted ? 'still open when the run was interrupted' : 'still open at the end');
  return lines.join('\n');
}
// Neighbouring groups whose devices behaved alike become one lane, so that a run in which every
// device did the same shows one lane instead of 48 copies of it. Alike: neither group has a
// problem, both have as many sessions per device, and the times of their start requests, start
// results, stop requests and ends do not differ by more than chance would give: a two-sample
// Kolmogorov-Smirnov test at a strict level that ignores shifts of less than a few pixels, and
// never more than half the devices apart (small groups), so that a group whose timing really
// differs keeps a lane of its own.
var PROBLEM = F.refused | F.failed | F.timedout | F.interrupted | F.stopfailed;
function profile(lane) {
  var times = [[], [], [], []], bad = false, sessions = 0;
  lane.forEach(function (dn) {
    if (flags[dn] & PROBLEM) bad = true;
    sesOf[dn].forEach(function (si) { sessions++; times[0].push(S.s[si]); times[1].push(S.r[si]); times[2].push(S.p[si]); times[3].push(S.e[si]); });
  });
  times.forEach(function (a) { a.sort(function (x, y) { return x - y; }); });
  return { devs: lane, times: times, bad: bad, sessions: sessions };
}
// How many of the sorted values are at most v.
function countTo(a, v) { var lo = 0, hi = a.length; while (lo < hi) { var mid = (lo + hi) >> 1; if (a[mid] <= v) lo = mid + 1; else hi = mid; } return lo; }
// The largest gap between the two shares of values up to a time, where b may lag a (and a lag b) by slack.
function ksDistance(a, b, slack) {
  var most = 0;
  function one(x, y) { for (var i = 0; i < x.length; i++) most = Math.max(most, (i + 1) / x.length - countTo(y, x[i] + slack) / y.length); }
  one(a, b); one(b, a);
  return most;
}
var laneSlack = 0;
function alike(p, q) {
  if (p.bad || q.bad || p.sessions * q.devs.length !== q.sessions * p.devs.length) return false;
  return p.times.every(function (a, k) {
    var b = q.times[k];
    if (!a.length || !b.length) return a.length === b.length;
    return ksDistance(a, b, laneSlack) <= Math.min(0.5, 2.5 * Math.sqrt((a.length + b.length) / (a.length * b.length)));
  });
}
function mergeAlike(lanes) {
  var out = [], cur = profile(lanes[0]);
  for (var n = 1; n < lanes.length; n++) {
    var next = profile(lanes[n]);
    if (!alike(cur, next)) { out.push(cur.devs); cur = next; continue; }
    cur = { devs: cur.devs.concat(next.devs), bad: false, sessions: cur.sessions + next.sessions,
      times: cur.times.map(function (a, k) { return a.concat(next.times[k]).sort(function (x, y) { return x - y; }); }) };
  }
  out.push(cur.devs);
  return out;
}
function draw() {
  var devs = matches();
  var width = Math.max(900, plot.clientWidth || 1200);
  var W = width - LABEL_W - 16, t0 = view.t0, t1 = Math.max(view.t1, view.t0 + 1);
  function X(t) { return LABEL_W + (Math.min(Math.max(t, t0), t1) - t0) / (t1 - t0) * W; }
  var grouped = devs.length > MAX_LANES;
  var per = grouped ? Math.ceil(devs.length / MAX_LANES) : 1;
  var lanes = [];
  for (var n = 0; n < devs.length; n += per) lanes.push(devs.slice(n, n + per));
  laneSlack = 4 * (t1 - t0) / W;  // 4 pixels of the timeline
  if (grouped) lanes = mergeAlike(lanes);
  var height = AXIS_H + lanes.length * (LANE_H + LANE_GAP) + 6;
  var parts = ['<svg xmlns="' + NS + '" width="' + width + '" height="' + height + '" id="timeline-svg" data-lanes="' + lanes.length + '">',
    '<defs><clipPath id="clip"><rect x="' + LABEL_W + '" y="0" width="' + W + '" height="' + height + '"/></clipPath></defs>'];
  // Axis with gridlines.
  var step = niceStep(t1 - t0, 10);
  parts.push('<g class="axis">');
  for (var t = Math.ceil(t0 / step) * step; t <= t1; t += step) {
    var x = X(t);
    parts.push('<line x1="' + x.toFixed(1) + '" x2="' + x.toFixed(1) + '" y1="' + (AXIS_H - 4) + '" y2="' + height + '" stroke="#eef1f4"/>');
    parts.push('<text x="' + x.toFixed(1) + '" y="' + (AXIS_H - 8) + '" text-anchor="middle">' + (step >= 1000 ? (t / 1000).toFixed(step >= 10000 ? 0 : 1) + 's' : Math.round(t) + 'ms') + '</text>');
  }
  parts.push('</g>');
  var bins = Math.max(60, Math.floor(W / 3)), binMs = (t1 - t0) / bins;
  function bin(tm) { return Math.min(bins, Math.max(0, Math.floor((tm - t0) / binMs))); }
  lanes.forEach(function (lane, li) {
    var y = AXIS_H + li * (LANE_H + LANE_GAP);
    if (!grouped) {
      var dn = lane[0], id = D.devices[dn];
      parts.push('<g class="lane" data-device="' + esc(id) + '" data-sessions="' + sesOf[dn].length + '">');
      parts.push('<text class="lane-label" x="' + (LABEL_W - 8) + '" y="' + (y + 13) + '" text-anchor="end">' + esc(id.length > 24 ? id.slice(0, 23) + '\u2026' : id) + '</text>');
      parts.push('<rect x="' + LABEL_W + '" y="' + y + '" width="' + W + '" height="' + LANE_H + '" fill="#f8fafc"/>');
      parts.push('<g clip-path="url(#clip)">');
      sesOf[dn].forEach(function (si) {
        var e = S.e[si] >= 0 ? S.e[si] : tEnd, r = S.r[si], p = S.p[si];
        var s0 = S.s[si] >= 0 ? S.s[si] : (r >= 0 ? r : e);
        if (e < t0 || s0 > t1) return;
        parts.push('<g class="session" data-s="' + si + '">');
        segment(parts, X(s0), X(r >= 0 ? r : e), y + 4, LANE_H - 8, 'pending');
        if (r >= 0 && S.c[si] === 0) {
          segment(parts, X(r), X(p >= 0 ? p : e), y + 2, LANE_H - 4, 'confirmed');
          if (p >= 0) segment(parts, X(p), X(e), y + 2, LANE_H - 4, 'stopping');
        }
        var cls = S.e[si] >= 0 ? END_CLASS[S.k[si]] : 'open';
        parts.push('<rect x="' + (X(e) - 1.5).toFixed(1) + '" y="' + y + '" width="3" height="' + LANE_H + '" fill="var(--' + cls + ')"/>');
        parts.push('</g>');
      });
      refOf[dn].forEach(function (ri) {
        var x = X(R.t[ri]);
        if (R.t[ri] < t0 || R.t[ri] > t1) return;
        parts.push('<path class="refusal" data-r="' + ri + '" d="M' + (x - 5) + ' ' + (y + 4) + 'l10 10m0 -10l-10 10" stroke="var(--refused)" stroke-width="2.5"/>');
      });
      parts.push('</g></g>');
      return;
    }
    // A group: how many of its devices are in each phase, bin by bin, and what went wrong when.
    var pend = new Float64Array(bins + 2), conf = new Float64Array(bins + 2), stop = new Float64Array(bins + 2);
    var bad = new Float64Array(bins + 1), badKind = new Uint8Array(bins + 1);
    function add(arr, a, b) { if (b < t0 || a > t1) return; arr[bin(a)] += 1; arr[bin(b) + 1] -= 1; }
    lane.forEach(function (dn) {
      sesOf[dn].forEach(function (si) {
        var e = S.e[si] >= 0 ? S.e[si] : tEnd, r = S.r[si], p = S.p[si];
        var s0 = S.s[si] >= 0 ? S.s[si] : (r >= 0 ? r : e);
        add(pend, s0, r >= 0 ? r : e);
        if (r >= 0 && S.c[si] === 0) { add(conf, r, p >= 0 ? p : e); if (p >= 0) add(stop, p, e); }
        if (S.e[si] >= 0 && S.k[si] >= 2 && S.e[si] >= t0 && S.e[si] <= t1) { var b = bin(S.e[si]); bad[b] += 1; badKind[b] = Math.max(badKind[b], S.k[si]); }
      });
      refOf[dn].forEach(function (ri) { if (R.t[ri] >= t0 && R.t[ri] <= t1) { var b = bin(R.t[ri]); bad[b] += 1; badKind[b] = 7; } });
    });
    var first = D.devices[lane[0]], last = D.devices[lane[lane.length - 1]];
    var label = (first.length > 11 ? first.slice(0, 10) + '\u2026' : first) + ' \u2013 ' + (last.length > 11 ? last.slice(0, 10) + '\u2026' : last);
    parts.push('<g class="lane group" data-first="' + esc(first) + '" data-last="' + esc(last) + '" data-count="' + lane.length + '">');
    parts.push('<text class="lane-label" x="' + (LABEL_W - 8) + '" y="' + (y + 13) + '" text-anchor="end">' + esc(label) + '</text>');
    parts.push('<rect class="lane-bg" x="' + LABEL_W + '" y="' + y + '" width="' + W + '" height="' + LANE_H + '" fill="#f8fafc"/>');
    var cp = 0, cc = 0, cs = 0, dP = '', dC = '', dS = '', dB = { failed: '', timedout: '', interrupted: '', refused: '' };
    var bw = W / bins, k = lane.length;
    for (var b = 0; b < bins; b++) {
      cp += pend[b]; cc += conf[b]; cs += stop[b];
      var x0 = (LABEL_W + b * bw).toFixed(1), w = (bw + 0.3).toFixed(1);
      var hc = Math.min(1, cc / k) * LANE_H, hs = Math.min(1, cs / k) * LANE_H, hp = Math.min(1, cp / k) * LANE_H;
      var base = y + LANE_H;
      if (hc > 0.05) { dC += 'M' + x0 + ' ' + (base - hc).toFixed(1) + 'h' + w + 'v' + hc.toFixed(1) + 'h-' + w + 'z'; base -= hc; }
      if (hs > 0.05) { dS += 'M' + x0 + ' ' + (base - hs).toFixed(1) + 'h' + w + 'v' + hs.toFixed(1) + 'h-' + w + 'z'; base -= hs; }
      if (hp > 0.05) { dP += 'M' + x0 + ' ' + Math.max(y, base - hp).toFixed(1) + 'h' + w + 'v' + Math.min(hp, base - y).toFixed(1) + 'h-' + w + 'z'; }
      if (bad[b] > 0) {
        var kind = badKind[b] === 7 ? 'refused' : badKind[b] === 5 ? 'timedout' : badKind[b] === 6 ? 'interrupted' : 'failed';
        var hb = Math.max(3, Math.min(1, bad[b] / k * 4) * LANE_H);
        dB[kind] += 'M' + x0 + ' ' + y + 'h' + Math.max(2, bw).toFixed(1) + 'v' + hb.toFixed(1) + 'h-' + Math.max(2, bw).toFixed(1) + 'z';
      }
    }
    if (dC) parts.push('<path d="' + dC + '" fill="var(--confirmed)"/>');
    if (dS) parts.push('<path d="' + dS + '" fill="var(--stopping)"/>');
    if (dP) parts.push('<path d="' + dP + '" fill="var(--pending)"/>');
    Object.keys(dB).forEach(function (kind) { if (dB[kind]) parts.push('<path d="' + dB[kind] + '" fill="var(--' + kind + ')"/>'); });
    parts.push('</g>');
  });
  parts.push('<rect id="brush" x="0" y="' + AXIS_H + '" width="0" height="' + (height - AXIS_H) + '" fill="rgba(47,128,237,.15)" stroke="#2f80ed" display="none"/>');
  parts.push('</svg>');
  plot.innerHTML = parts.join('');
  document.getElementById('laneinfo').textContent = devs.length === 0 ? 'no device matches' :
    (grouped ? (lanes.length === 1 ? '1 lane' : lanes.length + ' lanes') + ' for ' + num(devs.length) + ' devices (groups of up to ' + num(per) + '; alike neighbours share a lane)' : num(devs.length) + (devs.length === 1 ? ' device' : ' devices')) +
    '  \u00b7  ' + secs(t0) + ' \u2013 ' + secs(t1);
  wire(plot.firstChild, X, t0, t1, W, lanes, grouped);
  drawHistograms(devs);
  drawTable(devs);
  document.body.setAttribute('data-ready', '1');
}
function wire(svg, X, t0, t1, W, lanes, grouped) {
  var brush = svg.getElementById ? svg.getElementById('brush') : svg.querySelector('#brush');
  var startX = null;
  function tAt(px) { return t0 + (Math.min(Math.max(px, LABEL_W), LABEL_W + W) - LABEL_W) / W * (t1 - t0); }
  function local(ev) { var r = svg.getBoundingClientRect(); return ev.clientX - r.left; }
  svg.addEventListener('mousedown', function (ev) { if (local(ev) < LABEL_W) return; startX = local(ev); brush.setAttribute('display', 'inline'); brush.setAttribute('x', startX); brush.setAttribute('width', 0); ev.preventDefault(); });
  svg.addEventListener('mousemove', function (ev) {
    var x = local(ev);
    if (startX !== null) { brush.setAttribute('x', Math.min(startX, x)); brush.setAttribute('width', Math.abs(x - startX)); }
    var g = ev.target.closest ? ev.target.closest('.session, .refusal, .lane.group') : null;
    if (!g) { tip.style.display = 'none'; return; }
    var text;
    if (g.classList.contains('session')) text = sessionText(+g.getAttribute('data-s'));
    else if (g.classList.contains('refusal')) { var ri = +g.getAttribute('data-r'); text = D.devices[R.d[ri]] + '\nrefused at once  ' + secs(R.t[ri]) + '  code=' + R.c[ri]; }
    else text = g.getAttribute('data-first') + ' \u2013 ' + g.getAttribute('data-last') + '  (' + g.getAttribute('data-count') + ' devices)\nat ' + secs(tAt(x)) + '\nclick the name to see these devices';
    tip.textContent = text; tip.style.display = 'block';
    tip.style.left = Math.min(window.innerWidth - 300, ev.clientX + 14) + 'px'; tip.style.top = (ev.clientY + 14) + 'px';
  });
  svg.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
  window.addEventListener('mouseup', function up(ev) {
    window.removeEventListener('mouseup', up);
    if (startX === null) return;
    var x = local(ev), a = Math.min(startX, x), b = Math.max(startX, x);
    startX = null; brush.setAttribute('display', 'none');
    if (b - a > 4) { var n0 = tAt(a), n1 = tAt(b); view.t0 = n0; view.t1 = n1; draw(); }
  });
  svg.addEventListener('dblclick', function () { view.t0 = 0; view.t1 = tEnd; draw(); });
  if (grouped) {
    svg.querySelectorAll('.lane.group .lane-label').forEach(function (label) {
      label.addEventListener('click', function () {
        var g = label.parentNode;
        view.text = g.getAttribute('data-first') + '..' + g.getAttribute('data-last');
        document.getElementById('filter').value = view.text; draw();
      });
    });
  }
}

// --- Histograms of the confirm and stop latencies of the devices shown
function percentile(sorted, share) { if (!sorted.length) return 0; var k = Math.max(1, Math.ceil(share * sorted.length)); return sorted[Math.min(sorted.length, k) - 1]; }
function histogram(el, title, values, fill) {
  values.sort(function (a, b) { return a - b; });
  var html = '<h3>' + title + '</h3>';
  if (!values.length) { el.innerHTML = html + '<div class="stats">no samples</div>'; return; }
  var p50 = percentile(values, 0.5), p95 = percentile(values, 0.95), lo = values[0], hi = values[values.length - 1];
  html += '<div class="stats">' + num(values.length) + ' samples \u00b7 min ' + lo + ' ms \u00b7 p50 ' + p50 + ' ms \u00b7 p95 ' + p95 + ' ms \u00b7 max ' + hi + ' ms</div>';
  var binW = Math.max(1, niceStep(Math.max(1, hi - lo), 32)), start = Math.floor(lo / binW) * binW;
  var count = Math.floor((hi - start) / binW) + 1;
  if (count < 12) { start = Math.max(0, start - Math.floor((12 - count) / 2) * binW); count = 12; }
  var counts = new Array(count).fill(0);
  values.forEach(function (v) { counts[Math.floor((v - start) / binW)]++; });
  // As wide as its box (the page may be narrow), so that it never reaches into its neighbour.
  var most = Math.max.apply(null, counts), w = Math.max(280, Math.floor(el.clientWidth || 520)), h = 170, L = 48, B = 22, bw = (w - L - 8) / count;
  // Drawn for the box's width, and scaled to it should the box change later.
  var svg = ['<svg xmlns="' + NS + '" viewBox="0 0 ' + w + ' ' + h + '" width="100%" class="histogram" data-samples="' + values.length + '">'];
  var yStep = Math.max(1, niceStep(most, 4));
  for (var val = 0; val <= most; val += yStep) {
    var gy = h - B - val / most * (h - B - 8);
    svg.push('<line x1="' + L + '" x2="' + (w - 8) + '" y1="' + gy.toFixed(1) + '" y2="' + gy.toFixed(1) + '" stroke="#eef1f4"/><text x="' + (L - 6) + '" y="' + (gy + 4).toFixed(1) + '" text-anchor="end" font-size="11" fill="#616e7c">' + num(val) + '</text>');
  }
  counts.forEach(function (c, n) {
    var bh = c / most * (h - B - 8);
    svg.push('<rect class="bar" x="' + (L + n * bw + 0.5).toFixed(1) + '" y="' + (h - B - bh).toFixed(1) + '" width="' + Math.max(1, bw - 1).toFixed(1) + '" height="' + bh.toFixed(1) + '" fill="' + fill + '"><title>' + (start + n * binW) + '\u2013' + (start + (n + 1) * binW) + ' ms: ' + num(c) + '</title></rect>');
  });
  [[p50, 'p50', 18], [p95, 'p95', 32]].forEach(function (m) {
    var x = L + (m[0] + 0.5 * binW - start) / (count * binW) * (w - L - 8);
    var right = x + 4 + (m[1] + ' ' + m[0] + ' ms').length * 7 > w - 8;  // the label ends left of the line
    svg.push('<line x1="' + x.toFixed(1) + '" x2="' + x.toFixed(1) + '" y1="8" y2="' + (h - B) + '" stroke="#102a43" stroke-dasharray="3 3"/><text x="' + (right ? x - 4 : x + 4).toFixed(1) + '" y="' + m[2] + '" font-size="11" fill="#102a43" text-anchor="' + (right ? 'end' : 'start') + '" paint-order="stroke" stroke="#fff" stroke-width="3">' + m[1] + ' ' + m[0] + ' ms</text>');
  });
  svg.push('<text x="' + L + '" y="' + (h - 6) + '" font-size="11" fill="#616e7c">' + start + ' ms</text><text x="' + (w - 8) + '" y="' + (h - 6) + '" font-size="11" fill="#616e7c" text-anchor="end">' + (start + count * binW) + ' ms</text></svg>');
  el.innerHTML = html + svg.join('');
}
function drawHistograms(devs) {
  var confirm = [], stop = [];
  devs.forEach(function (dn) {
    sesOf[dn].forEach(function (si) {
      if (S.s[si] >= 0 && S.r[si] >= 0 && S.c[si] === 0) confirm.push(S.r[si] - S.s[si]);
      if ((S.k[si] === 1 || S.k[si] === 2) && S.p[si] >= 0 && S.e[si] >= 0) stop.push(S.e[si] - S.p[si]);
    });
  });
  histogram(document.getElementById('hconfirm'), 'Confirm latency: start request to OnTalkStartResult', confirm, color('confirmed'));
  histogram(document.getElementById('hstop'), 'Stop latency: stop request to OnTalkStopResult', stop, color('stopped'));
}

// --- The summary table
var HEADS = ['device', 'started', 'confirmed', 'refused', 'failed', 'timed out', 'interrupted', 'stopped', 'stop failed', 'confirm ms avg/max', 'stop ms avg/max'];
// On real devices, two more columns: the seconds of audio sent to each device and received from it.
if (D.audio) HEADS.push('audio sent s', 'audio received s');
var sortBy = -1, sortUp = true, shown = 200;
function cell(row, c) {
  if (c < 9) return row[c - 1];
  if (c > 10) return row[c - 1] === null ? '-' : row[c - 1].toFixed(2);
  var l = row[c - 1];
  return l ? Math.round(l[0]) + '/' + l[1] : '-';
}
function rowOf(dn) {
  var row = D.stats[dn] || [0, 0, 0, 0, 0, 0, 0, 0, null, null];
  return D.audio ? row.concat(D.audio[dn] || [null, null]) : row;
}
var totalRow = D.audio ? D.total.concat(D.audioTotal) : D.total;
function drawTable(devs) {
  var list = devs.slice();
  if (sortBy > 0) {
    list.sort(function (a, b) {
      var ra = rowOf(a)[sortBy - 1], rb = rowOf(b)[sortBy - 1];
      var va = Array.isArray(ra) ? ra[0] : ra === null ? -1 : ra, vb = Array.isArray(rb) ? rb[0] : rb === null ? -1 : rb;
      return sortUp ? va - vb : vb - va;
    });
  } else if (sortBy === 0) {
    list.sort(function (a, b) { return sortUp ? D.devices[a].localeCompare(D.devices[b], undefined, { numeric: true }) : D.devices[b].localeCompare(D.devices[a], undefined, { numeric: true }); });
  }
  var html = ['<thead><tr>' + HEADS.map(function (h, c) { return '<th data-c="' + c + '" class="' + (c === sortBy ? 'sorted' + (sortUp ? ' up' : '') : '') + '">' + h + '</th>'; }).join('') + '</tr></thead><tbody>'];
  list.slice(0, shown).forEach(function (dn) {
    var row = rowOf(dn), bad = (flags[dn] & (F.refused | F.failed | F.timedout | F.interrupted | F.stopfailed)) !== 0;
    html.push('<tr class="' + (bad ? 'problem' : '') + '" data-device="' + esc(D.devices[dn]) + '"><td>' + esc(D.devices[dn]) + '</td>');
    for (var c = 1; c < HEADS.length; c++) html.push('<td>' + cell(row, c) + '</td>');
    html.push('</tr>');
  });
  if (nDev !== 1) {
    html.push('<tr class="total"><td>total (all ' + num(nDev) + ')</td>');
    for (var c = 1; c < HEADS.length; c++) html.push('<td>' + cell(totalRow, c) + '</td>');
    html.push('</tr>');
  }
  html.push('</tbody>');
  var table = document.getElementById('table');
  table.innerHTML = html.join('');
  table.querySelectorAll('th').forEach(function (th) {
    th.addEventListener('click', function () { var c = +th.getAttribute('data-c'); if (c === sortBy) sortUp = !sortUp; else { sortBy = c; sortUp = c === 0; } drawTable(matches()); });
  });
  var more = document.getElementById('more');
  more.style.display = list.length > shown ? 'inline-block' : 'none';
  more.textContent = 'Show all ' + num(list.length) + ' devices';
}
document.getElementById('more').addEventListener('click', function () { shown = Infinity; drawTable(matches()); });

var pending = null;
document.getElementById('filter').addEventListener('input', function (ev) {
  view.text = ev.target.value; clearTimeout(pending); pending = setTimeout(draw, 120);
});
document.getElementById('state').addEventListener('change', function (ev) { view.state = ev.target.value; draw(); });
document.getElementById('zoomout').addEventListener('click', function () { view.t0 = 0; view.t1 = tEnd; draw(); });
window.addEventListener('resize', function () { clearTimeout(pending); pending = setTimeout(draw, 150); });
draw();
})();
