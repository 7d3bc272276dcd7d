// The web album: the viewer's page-flip book drawn on a canvas from the page pictures that
// the album's own renderer made. The album's data arrives through <script> and <img>
// elements only, so the page works from the disk (file://) as from a web host. A protected
// album's files are sealed with AES-256-GCM; they are opened here with WebCrypto under a key
// derived from the password with PBKDF2-SHA-256.
//
// Every text of the album reaches the page through textContent, alt and aria-label only.
(function () {
  'use strict';

  const V = (window.Velloria = {});
  let data = null;
  let encrypted = false;
  let key = null;
  let started = false;
  let arrived = false;

  const $ = (id) => document.getElementById(id);
  const whenReady = (fn) => {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn);
    else fn();
  };

  V.album = function (d) {
    arrived = true;
    data = d;
    whenReady(start);
  };
  V.locked = function (info) {
    arrived = true;
    encrypted = true;
    whenReady(() => showLock(info));
  };

  // ------------------------------------------------------------ sealed files

  const waiting = new Map(); // id -> {resolve, reject}
  const loading = new Map(); // id -> Promise of the base64 text
  V.chunk = function (id, text) {
    const w = waiting.get(id);
    if (w) {
      waiting.delete(id);
      w.resolve(text);
    }
  };

  function loadChunk(id) {
    let p = loading.get(id);
    if (p) return p;
    p = new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      const s = document.createElement('script');
      s.src = 'data/' + id + '.js';
      const fail = () => {
        s.remove();
        if (waiting.has(id)) {
          waiting.delete(id);
          reject(new Error('missing'));
        }
      };
      s.onload = fail; // a chunk that loaded has resolved already
      s.onerror = fail;
      document.head.appendChild(s);
    });
    loading.set(id, p);
    const forget = () => loading.delete(id);
    p.then(forget, forget);
    return p;
  }

  function base64Bytes(text) {
    const s = atob(text);
    const a = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) a[i] = s.charCodeAt(i);
    return a;
  }

  async function openChunk(id) {
    const bytes = base64Bytes(await loadChunk(id));
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: bytes.subarray(0, 12), additionalData: new TextEncoder().encode(id), tagLength: 128 },
      key,
      bytes.subarray(12)
    );
    return new Uint8Array(plain);
  }

  const urls = new Map(); // ref -> Promise of a URL
  function assetUrl(ref, type) {
    if (!encrypted) return Promise.resolve(ref);
    let p = urls.get(ref);
    if (!p) {
      p = openChunk(ref).then((b) => URL.createObjectURL(new Blob([b], { type: type })));
      urls.set(ref, p);
      p.catch(() => urls.delete(ref));
    }
    return p;
  }
  function releaseAsset(ref) {
    const p = encrypted && urls.get(ref);
    if (!p) return;
    urls.delete(ref);
    p.then((u) => URL.revokeObjectURL(u), () => {});
  }

  function showLock(info) {
    const lock = $('lock');
    lock.hidden = false;
    const input = $('lock-password');
    const error = $('lock-error');
    input.focus();
    let busy = false;
    $('lock-form').addEventListener('submit', async (ev) => {
      ev.preventDefault();
      if (busy || started) return;
      if (!window.crypto || !crypto.subtle) {
        error.textContent = 'This protected album opens only from a file on this computer or over https.';
        return;
      }
      busy = true;
      error.textContent = '';
      $('lock-open').disabled = true;
      try {
        const raw = await crypto.subtle.importKey('raw', new TextEncoder().encode(input.value), 'PBKDF2', false, ['deriveKey']);
        key = await crypto.subtle.deriveKey(
          { name: 'PBKDF2', salt: base64Bytes(info.salt), iterations: info.iterations, hash: 'SHA-256' },
          raw,
          { name: 'AES-GCM', length: 256 },
          false,
          ['decrypt']
        );
        let plain;
        try {
          plain = await openChunk('album');
        } catch (e) {
          key = null;
          if (e && e.message === 'missing') throw new Error("The album's data file data/album.js could not be read.");
          throw new Error('The password is not correct.');
        }
        data = JSON.parse(new TextDecoder().decode(plain));
        input.value = '';
        lock.hidden = true;
        start();
      } catch (e) {
        error.textContent = (e && e.message) || 'The password is not correct.';
        input.select();
      } finally {
        busy = false;
        $('lock-open').disabled = false;
      }
    });
  }

  window.addEventListener('load', () => {
    if (!arrived) showMessage("The album's data (album.js) could not be loaded. Keep the files of the folder together.");
  });

  function showMessage(text) {
    const m = $('message');
    m.textContent = text;
    m.hidden = false;
  }

  // ------------------------------------------------------------ pictures

  let useClock = 0;
  const images = new Map(); // ref -> {img, ready, failed, used}
  let redrawPending = false;

  function want(ref, type) {
    if (!ref) return null;
    let e = images.get(ref);
    if (!e) {
      e = { img: new Image(), ready: false, failed: false, used: 0 };
      e.img.alt = '';
      e.settled = new Promise((resolve) => (e.settle = resolve));
      images.set(ref, e);
      assetUrl(ref, type || 'image/jpeg').then(
        (u) => {
          e.img.onload = () => {
            const done = () => {
              e.ready = true;
              e.settle();
              scheduleRedraw();
            };
            if (e.img.decode) e.img.decode().then(done, done);
            else done();
          };
          e.img.onerror = () => {
            e.failed = true;
            e.settle();
          };
          e.img.src = u;
        },
        () => {
          e.failed = true;
          e.settle();
        }
      );
    }
    e.used = ++useClock;
    return e;
  }

  // A page whose photos the browser places (pl: the album's own JPEG files, by centre,
  // size, angle and opacity) over the page picture the renderer made of what lies below
  // them, with a transparent picture of what lies above them (ov) on top: composed once
  // into a canvas of the page at 1x or 2x, kept while the page is near the one shown.
  const composed = new Map(); // entry -> {l, h}: {canvas, ready, used}
  const composing = new Map(); // ref -> compositions reading it
  let keepComposed = new Set();

  function placed(entry) {
    return !!(entry && (entry.pl || entry.ov));
  }

  // A photo for one composition: read, drawn, let go (a photo may be large).
  function readPicture(ref, type) {
    composing.set(ref, (composing.get(ref) || 0) + 1);
    return assetUrl(ref, type).then(
      (u) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img);
          img.onerror = () => resolve(null);
          img.src = u;
        }),
      () => null
    );
  }

  function letGo(refs) {
    const free = [];
    for (const ref of refs) {
      const n = (composing.get(ref) || 1) - 1;
      if (n > 0) composing.set(ref, n);
      else {
        composing.delete(ref);
        free.push(ref);
      }
    }
    // A photo file opened for the page is closed again unless the photo view shows it.
    const shown = photoMode && data.pictures[photoIndex] ? data.pictures[photoIndex].ref : null;
    for (const ref of free) if (ref !== shown) releaseAsset(ref);
  }

  function composite(entry, hi) {
    let m = composed.get(entry);
    if (!m) {
      m = {};
      composed.set(entry, m);
    }
    const key = hi ? 'h' : 'l';
    let c = m[key];
    if (c) {
      c.used = ++useClock;
      return c;
    }
    c = m[key] = { canvas: null, ready: false, used: ++useClock };
    const base = want(hi ? entry.d : entry.s);
    const pl = entry.pl || [];
    const refs = pl.map((p) => p.r).concat(entry.ov ? [entry.ov.r] : []);
    const photos = pl.map((p) => readPicture(p.r, p.t));
    const over = entry.ov ? readPicture(entry.ov.r, 'image/png') : Promise.resolve(null);
    c.done = Promise.all([base.settled, Promise.all(photos), over]).then(([, imgs, ov]) => {
      letGo(refs);
      const w = hi ? 1000 : 500, h = hi ? 1200 : 600, k = w / 500;
      const cv = document.createElement('canvas');
      cv.width = w;
      cv.height = h;
      const x = cv.getContext('2d');
      x.imageSmoothingEnabled = true;
      x.imageSmoothingQuality = 'high';
      if (base.ready) x.drawImage(base.img, 0, 0, w, h);
      else {
        x.fillStyle = '#fff';
        x.fillRect(0, 0, w, h);
      }
      pl.forEach((p, i) => {
        const img = imgs[i];
        if (!img) return;
        // The layer's turn: counter-clockwise on the page by its angle, about its centre.
        x.setTransform(k, 0, 0, k, 0, 0);
        x.translate(p.x, p.y);
        x.rotate((-p.a * Math.PI) / 180);
        x.globalAlpha = Math.max(0, Math.min(1, p.o / 255));
        x.drawImage(img, -p.w / 2, -p.h / 2, p.w, p.h);
      });
      x.setTransform(1, 0, 0, 1, 0, 0);
      x.globalAlpha = 1;
      // The overlay is in pixels of the page at 2x.
      if (ov) x.drawImage(ov, (entry.ov.x * w) / 1000, (entry.ov.y * h) / 1200, (entry.ov.w * w) / 1000, (entry.ov.h * h) / 1200);
      c.canvas = cv;
      c.ready = true;
      scheduleRedraw();
      return c;
    });
    forgetComposed();
    return c;
  }

  // Lets the compositions of pages far from the one shown go, the least used first.
  function forgetComposed() {
    let count = 0;
    for (const m of composed.values()) count += (m.l ? 1 : 0) + (m.h ? 1 : 0);
    if (count <= 16) return;
    const old = [];
    for (const [entry, m] of composed)
      for (const key of ['l', 'h']) if (m[key] && !keepComposed.has(entry)) old.push([m[key].used, entry, key]);
    old.sort((a, b) => a[0] - b[0]);
    for (const [, entry, key] of old.slice(0, count - 12)) {
      const m = composed.get(entry);
      delete m[key];
      if (!m.l && !m.h) composed.delete(entry);
    }
  }

  function bestImage(entry) {
    if (!entry) return null;
    const hi = g.pw > 560;
    if (placed(entry)) {
      const first = composite(entry, hi);
      if (first.ready) return first.canvas;
      const m = composed.get(entry);
      const other = m && m[hi ? 'l' : 'h'];
      return other && other.ready ? other.canvas : null;
    }
    const first = want(hi ? entry.d : entry.s);
    if (first && first.ready) return first.img;
    const other = images.get(hi ? entry.s : entry.d);
    return other && other.ready ? other.img : null;
  }

  // Keeps the pictures of the pages near the one shown; lets the others go.
  function prefetchAround(index) {
    const hi = g.pw > 560;
    const keep = new Set();
    keepComposed = new Set();
    for (let i = index - 4; i <= index + 5; i++) {
      const p = data.book[i];
      if (!p) continue;
      if (placed(p)) {
        keepComposed.add(p);
        // The pages shown and their neighbours are composed at once, the rest on demand.
        if (i >= index - 2 && i <= index + 3) composite(p, hi);
      } else want(hi ? p.d : p.s);
      keep.add(p.s);
      keep.add(p.d);
    }
    keep.add(data.paper.s);
    keep.add(data.paper.d);
    if (data.background.ref) keep.add(data.background.ref);
    if (images.size <= 48) return;
    const old = [...images.entries()].filter(([ref]) => !keep.has(ref)).sort((a, b) => a[1].used - b[1].used);
    for (const [ref] of old.slice(0, images.size - 32)) {
      images.delete(ref);
      releaseAsset(ref);
    }
  }

  function scheduleRedraw() {
    if (redrawPending) return;
    redrawPending = true;
    requestAnimationFrame(() => {
      redrawPending = false;
      if (!anim && !drag) redraw();
    });
  }

  // ------------------------------------------------------------ geometry

  const canvas = () => $('book');
  let ctx = null;
  let W = 0, H = 0, dpr = 1;
  let single = false;
  let speed = 5;
  const g = { cx: 0, top: 0, pw: 0, ph: 0, mid: 5, last: 10 };
  let frames = [];
  let bgCanvas = null;

  // The viewer's frame table: the sheet narrows towards the spine while its free edge grows.
  function computeGeometry() {
    const mid = speed, last = 2 * speed;
    g.mid = mid;
    g.last = last;
    if (!single) {
      // A 4:3 book (two pages of 5:6 and room above) fitted to the window, at the top.
      const fit = fitRect(50000, 37500, W, H);
      g.pw = Math.floor(fit.w / 2);
      g.ph = Math.round(fit.h / 1.25);
      g.cx = Math.floor(W / 2);
    } else {
      // One page, its spine at its left edge, room for the stack and shadow at the right.
      const fit = fitRect(25000, 37500, Math.floor(W * 0.92), H);
      g.pw = fit.w;
      g.ph = Math.round(fit.h / 1.25);
      g.cx = Math.floor((W - g.pw) / 2);
    }
    g.top = Math.round(g.ph * 0.125);
    const cx = g.cx, top = g.top, pw = g.pw, ph = g.ph;
    const dx = Math.floor(pw / mid), up = Math.floor(ph / (5 * mid)), down = Math.floor(ph / (4 * last));
    const e = pw / dpr > 300 ? 2 * dpr : dpr;
    frames = [];
    for (let i = 0; i <= last; i++) {
      let f;
      if (i === 0) f = [cx - pw, cx, top, top, top + ph, top + ph];
      else if (i < mid) f = [cx - dx * (mid - i), cx, top - up * i, top, top + ph, top + ph + down * i];
      else if (i === mid) f = [cx - e, cx + e, top - up * mid, top - up * mid, top + ph + down * mid, top + ph + down * mid];
      else if (i < last) f = [cx, cx + dx * (i - mid), top, top - up * (last - i), top + ph + down * (last - i), top + ph];
      else f = [cx, cx + pw, top, top, top + ph, top + ph];
      frames.push({ X0: f[0], X1: f[1], Y0: f[2], Y1: f[3], Y2: f[4], Y3: f[5] });
    }
  }

  function fitRect(w, h, bw, bh) {
    if (bw <= 0 || bh <= 0) return { w: 0, h: 0 };
    const x = w / h;
    if (x > bw / bh) return { w: bw, h: Math.round(bw / x) };
    return { w: Math.round(x * bh), h: bh };
  }

  function frameAt(x) {
    if (g.pw <= 0) return 0;
    const column = (2 * g.pw) / (g.last + 1);
    return Math.max(0, Math.min(g.last, Math.trunc((x - (g.cx - g.pw)) / column)));
  }

  // ------------------------------------------------------------ drawing

  function renderBackground() {
    bgCanvas = document.createElement('canvas');
    bgCanvas.width = W;
    bgCanvas.height = H;
    const b = bgCanvas.getContext('2d');
    const bg = data.background;
    b.fillStyle = bg.color;
    b.fillRect(0, 0, W, H);
    const e = bg.ref ? want(bg.ref) : null;
    if (!e || !e.ready) return;
    const img = e.img, iw = img.naturalWidth, ih = img.naturalHeight;
    if (!iw || !ih) return;
    switch (bg.align) {
      case 0: // stretch
        b.drawImage(img, 0, 0, W, H);
        break;
      case 1: // tile, from the top-left corner
        b.fillStyle = b.createPattern(img, 'repeat');
        b.fillRect(0, 0, W, H);
        break;
      case 2: // centre
        b.drawImage(img, Math.floor((W - iw) / 2), Math.floor((H - ih) / 2));
        break;
      default: {
        // best fit: covers the whole area, centred
        const s = Math.max(W / iw, H / ih);
        const w = Math.round(iw * s), h = Math.round(ih * s);
        b.drawImage(img, Math.floor((W - w) / 2), Math.floor((H - h) / 2), w, h);
      }
    }
  }

  function line(x1, y1, x2, y2, color) {
    ctx.strokeStyle = color;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(x1 + 0.5, y1 + 0.5);
    ctx.lineTo(x2 + 0.5, y2 + 0.5);
    ctx.stroke();
  }

  // Adds an amount (negative: darker) to red, green and blue of the pixels of (l, t)-(r, b),
  // bounds included, running from `from` to `to` across the rectangle. Mask 'A' keeps a
  // band whose ends slant 45 degrees to the lower right, 'B' one whose ends slant downwards.
  // Done by compositing (invert, add, invert), so pictures from file:// never need reading.
  function shade(l, t, r, b, vertical, from, to, mask) {
    const L = l, T = t, R = r + 1, B = b + 1;
    if (R <= L || B <= T) return;
    // The masks as rows (A) or columns (B) of whole pixels: a clip without smoothed edges,
    // which the inversion would not undo exactly.
    ctx.save();
    ctx.beginPath();
    if (mask === 'A') {
      for (let y = T; y < B; y++) {
        const x0 = L + (y - T), x1 = R - (B - 1 - y);
        if (x1 > x0) ctx.rect(x0, y, x1 - x0, 1);
      }
    } else if (mask === 'B') {
      for (let x = L; x < R; x++) {
        const y0 = T + (x - L), y1 = B - (R - 1 - x);
        if (y1 > y0) ctx.rect(x, y0, 1, y1 - y0);
      }
    } else {
      ctx.rect(L, T, R - L, B - T);
    }
    ctx.clip();
    ctx.globalCompositeOperation = 'difference';
    ctx.fillStyle = '#fff';
    ctx.fillRect(L, T, R - L, B - T);
    ctx.globalCompositeOperation = 'lighter';
    const grey = (v) => 'rgb(' + v + ',' + v + ',' + v + ')';
    const grad = vertical ? ctx.createLinearGradient(0, T, 0, B) : ctx.createLinearGradient(L, 0, R, 0);
    grad.addColorStop(0, grey(-from));
    grad.addColorStop(1, grey(-to));
    ctx.fillStyle = grad;
    ctx.fillRect(L, T, R - L, B - T);
    ctx.globalCompositeOperation = 'difference';
    ctx.fillStyle = '#fff';
    ctx.fillRect(L, T, R - L, B - T);
    ctx.restore();
  }

  const S = (px) => Math.max(1, Math.round(px * dpr));

  let leftPresent = false, rightPresent = false;

  // The stacks of page edges beside the open pages and the shadows under the book.
  function drawStacks(leftCount, rightCount, cur) {
    const cx = g.cx, top = g.top, pw = g.pw, ph = g.ph;
    const L = Math.max(0, Math.min(leftCount, 4)), R = Math.max(0, Math.min(rightCount, 4));
    const css = pw / dpr;
    const sx = S(css < 250 ? 2 : css > 400 ? 4 : 3);
    const u3 = S(3), u1 = S(1), d = S(24);
    const P0 = { x: cx - pw, y: top }, P3 = { x: cx - pw, y: top + ph };
    const P1 = { x: cx + pw, y: top }, P2 = { x: cx + pw, y: top + ph };
    if (leftPresent || rightPresent) {
      if (leftPresent) shade(cx - pw - L * sx, top + ph - L * u1, cx - pw, top + ph, true, -50, -50);
      if (rightPresent) shade(cx + pw, top + ph - R * u1, cx + pw + R * sx, top + ph, true, -50, -50);
      if (leftPresent && !rightPresent) {
        ctx.drawImage(bgCanvas, cx + 1, top, d, ph + d, cx + 1, top, d, ph + d);
        shade(cx + 1, top, cx + d, top + ph + d - 1, false, -50, 0, 'B');
        shade(cx - pw - L * sx, top + ph + 1, cx + d, top + ph + d, true, -50, 0, 'A');
      } else if (!leftPresent && rightPresent) {
        shade(cx, top + ph + 1, cx + pw + R * sx + d, top + ph + d, true, -50, 0, 'A');
      } else if (leftPresent && rightPresent) {
        shade(cx - pw - L * sx, top + ph + 1, cx + pw + R * sx + d, top + ph + d, true, -50, 0, 'A');
      }
      if (rightPresent) shade(cx + pw + R * sx + 1, top + u3 * R, cx + pw + R * sx + d, top + ph + d - 1, false, -50, 0, 'B');
    }
    for (let i = 1; i <= L; i++) {
      ctx.fillStyle = '#c8c8c8';
      ctx.fillRect(P0.x - i * sx, P0.y + u3 * i, sx, P3.y - u1 * i - (P0.y + u3 * i));
      line(P0.x - i * sx, P0.y + u3 * i, P0.x - i * sx, P3.y - u1 * i, i === L ? '#000' : '#3f3f3f');
    }
    if (L > 0) {
      line(P0.x - L * sx, P0.y + u3 * L, P0.x, P0.y, '#000');
      line(P0.x - L * sx, P3.y - u1 * L, P3.x, P3.y, '#000');
    }
    for (let i = 1; i <= R; i++) {
      ctx.fillStyle = '#000';
      ctx.fillRect(P1.x + (i - 1) * sx, P1.y + u3 * i, sx, P2.y - u1 * i - (P1.y + u3 * i));
      line(P1.x + i * sx, P1.y + u3 * i, P2.x + i * sx, P2.y - u1 * i, '#000');
      if (cur === 0 && i === 1) line(P1.x + sx - 1, P1.y + u3, P2.x + sx - 1, P2.y - u1, '#969696');
    }
    if (R > 0) {
      line(P1.x + R * sx, P1.y + u3 * R, P1.x, P1.y, '#000');
      line(P2.x + R * sx, P2.y - u1 * R, P2.x, P2.y, '#000');
    }
  }

  // The page (or, edge-on, the paper) mapped onto frame a: a perspective mapping whose
  // sides stay upright, drawn as thin upright strips.
  function drawPage(a, index) {
    if (a < 0 || a > g.last || index < 0 || index >= data.book.length) return;
    const f = frames[a];
    const img = bestImage(a === g.mid ? data.paper : data.book[index]);
    const flat = f.Y0 === f.Y1 && f.Y3 === f.Y2;
    if (!img) {
      ctx.fillStyle = '#fff';
      ctx.beginPath();
      ctx.moveTo(f.X0, f.Y0);
      ctx.lineTo(f.X1, f.Y1);
      ctx.lineTo(f.X1, f.Y2);
      ctx.lineTo(f.X0, f.Y3);
      ctx.fill();
    } else if (flat) {
      ctx.drawImage(img, f.X0, f.Y0, f.X1 - f.X0, f.Y3 - f.Y0);
    } else {
      drawWarped(img, f);
    }
    line(f.X0, f.Y0, f.X1, f.Y1, '#000');
    line(f.X1, f.Y1, f.X1, f.Y2, '#000');
    line(f.X1, f.Y2, f.X0, f.Y3, '#000');
    line(f.X0, f.Y3, f.X0, f.Y0, '#000');
  }

  function drawWarped(img, f) {
    const iw = img.naturalWidth || img.width, ih = img.naturalHeight || img.height;
    const X0 = f.X0, X1 = f.X1, X2 = f.X1, X3 = f.X0;
    const Y0 = f.Y0, Y1 = f.Y1, Y2 = f.Y2, Y3 = f.Y3;
    if (X1 - X0 < 1) return;
    // The unit square onto the quadrilateral (Heckbert); its upright lines stay upright, so
    // the source column of a target column is found at v = 0.
    const sx = X0 - X1 + X2 - X3, sy = Y0 - Y1 + Y2 - Y3;
    let a, c = X0, gg;
    if (Math.abs(sx) < 1e-9 && Math.abs(sy) < 1e-9) {
      a = X1 - X0;
      gg = 0;
    } else {
      const dx1 = X1 - X2, dx2 = X3 - X2, dy1 = Y1 - Y2, dy2 = Y3 - Y2;
      const den = dx1 * dy2 - dx2 * dy1;
      if (Math.abs(den) < 1e-9) return;
      gg = (sx * dy2 - dx2 * sy) / den;
      a = X1 - X0 + gg * X1;
    }
    const uAt = (x) => {
      const q = a - gg * x;
      return Math.abs(q) < 1e-12 ? 0 : Math.max(0, Math.min(1, (x - c) / q));
    };
    const step = Math.max(1, Math.round(dpr));
    for (let x = X0; x < X1; x += step) {
      const xe = Math.min(x + step, X1);
      const u0 = uAt(x), u1 = uAt(xe);
      const t = (x + xe) / 2 - X0;
      const k = t / (X1 - X0);
      const yt = Y0 + (Y1 - Y0) * k, yb = Y3 + (Y2 - Y3) * k;
      const su = Math.min(u0, u1) * iw;
      const sw = Math.max(0.5, Math.abs(u1 - u0) * iw);
      ctx.drawImage(img, su, 0, Math.min(sw, iw - su), ih, x, yt, xe - x + 0.6, yb - yt);
    }
  }

  // ------------------------------------------------------------ the book's states

  let cur = 0; // the spread (two-page view)
  let sp = 0; // the page (one-page view)
  let spreads = 0;
  let photoMode = false;

  function background() {
    ctx.globalCompositeOperation = 'source-over';
    ctx.drawImage(bgCanvas, 0, 0);
  }

  function redraw() {
    if (!ctx) return;
    background();
    if (photoMode) return;
    if (single) {
      leftPresent = false;
      rightPresent = sp < data.book.length;
      drawStacks(0, data.book.length - sp - 1, sp);
      drawPage(g.last, sp);
    } else {
      leftPresent = cur > 0;
      rightPresent = cur < spreads;
      drawStacks(cur - 1, spreads - cur - 1, cur);
      if (cur > 0) drawPage(0, 2 * cur - 1);
      if (cur < spreads) drawPage(g.last, 2 * cur);
    }
    // When the book was first shown with its pictures, on the page's clock.
    if (!V.coverTime && V.drawn()) V.coverTime = performance.now();
  }

  function composeForward(a) {
    background();
    if (single) {
      leftPresent = false;
      rightPresent = true;
      drawStacks(0, data.book.length - sp - 2, sp);
      drawPage(g.last, sp + 1);
      drawPage(a, sp);
      return;
    }
    leftPresent = cur > 0;
    rightPresent = cur < spreads - 1;
    drawStacks(cur - 1 + (a === 0 ? 1 : 0), spreads - cur - 1 - (a < g.last ? 1 : 0), cur);
    if (cur > 0) drawPage(0, 2 * cur - 1);
    if (cur < spreads - 1) drawPage(g.last, 2 * cur + 2);
    drawPage(a, a < g.mid ? 2 * cur + 1 : 2 * cur);
  }

  function composeBack(a) {
    background();
    if (single) {
      leftPresent = false;
      rightPresent = true;
      drawStacks(0, data.book.length - sp - 1, sp);
      drawPage(g.last, sp);
      drawPage(a, sp - 1);
      return;
    }
    leftPresent = cur > 1;
    rightPresent = cur < spreads;
    drawStacks(cur - 1 - (a > 0 ? 1 : 0), spreads - cur - 1 + (a === g.last ? 1 : 0), cur);
    if (cur > 1) drawPage(0, 2 * cur - 3);
    if (cur < spreads) drawPage(g.last, 2 * cur);
    drawPage(a, a < g.mid ? 2 * cur - 1 : 2 * cur - 2);
  }

  let anim = null;
  let queued = 0;
  const FRAME_MS = 1000 / 30;

  // Shows frames one after the other (the sheet's way), then runs done.
  function play(seq, compose, done) {
    anim = { seq, k: 0, last: -1 };
    const tick = (t) => {
      if (!anim) return;
      if (anim.last < 0 || t - anim.last >= FRAME_MS - 2) {
        compose(seq[anim.k++]);
        anim.last = t;
      }
      if (anim.k < seq.length) {
        requestAnimationFrame(tick);
      } else {
        anim = null;
        done();
        runQueued();
      }
    };
    requestAnimationFrame(tick);
  }

  function range(from, to) {
    const r = [];
    if (from <= to) for (let i = from; i <= to; i++) r.push(i);
    else for (let i = from; i >= to; i--) r.push(i);
    return r;
  }

  function canNext() {
    return single ? sp < data.book.length - 1 : cur < spreads;
  }
  function canPrevious() {
    return single ? sp > 0 : cur > 0;
  }

  function runQueued() {
    if (queued > 0) {
      queued--;
      nextPage();
    } else if (queued < 0) {
      queued++;
      previousPage();
    }
  }

  function nextPage() {
    if (photoMode) return showPhoto(photoIndex + 1);
    if (anim || drag) {
      if (anim && queued < 3) queued++;
      return;
    }
    if (!canNext()) return;
    if (single) {
      play(range(g.last, g.mid), composeForward, () => {
        sp++;
        changed();
      });
    } else {
      play(range(g.last, 0), composeForward, () => {
        cur++;
        changed();
      });
    }
  }

  function previousPage() {
    if (photoMode) return showPhoto(photoIndex - 1);
    if (anim || drag) {
      if (anim && queued > -3) queued--;
      return;
    }
    if (!canPrevious()) return;
    if (single) {
      play(range(g.mid, g.last), composeBack, () => {
        sp--;
        changed();
      });
    } else {
      play(range(0, g.last), composeBack, () => {
        cur--;
        changed();
      });
    }
  }

  // Shows book page `index` (its spread, or itself alone) at once.
  function goToBookIndex(index) {
    index = Math.max(0, Math.min(data.book.length - 1, index));
    anim = null;
    drag = null;
    queued = 0;
    sp = index;
    cur = Math.floor((index + 1) / 2);
    changed();
  }

  function goToAlbumPage(n) {
    if (!(n >= 1)) return;
    goToBookIndex(Math.min(n, data.pages) + 1);
  }

  // The album pages shown (1-based), as the viewer counts them.
  function tiles() {
    const n = data.pages;
    if (single) {
      if (sp <= 1) return { cover: 'front', list: [] };
      if (sp - 1 <= n) return { list: [sp - 1] };
      return { cover: 'back', list: [] };
    }
    if (cur === 0) return { cover: 'front', list: [] };
    const list = [2 * cur - 2, 2 * cur - 1].filter((p) => p >= 1 && p <= n);
    if (list.length === 0) return { cover: cur * 2 - 2 <= 0 ? 'front' : 'back', list };
    return { list };
  }

  function positionText() {
    if (photoMode) return 'Picture ' + (photoIndex + 1) + ' of ' + data.pictures.length;
    const t = tiles();
    if (t.list.length === 2) return 'Pages ' + t.list[0] + '-' + t.list[1] + ' of ' + data.pages;
    if (t.list.length === 1) return 'Page ' + t.list[0] + ' of ' + data.pages;
    return t.cover === 'back' ? 'Back cover' : 'Cover';
  }

  function shownIndices() {
    if (single) return [sp];
    const r = [];
    if (cur > 0) r.push(2 * cur - 1);
    if (cur < spreads) r.push(2 * cur);
    return r;
  }

  function changed() {
    prefetchAround(single ? sp : 2 * cur);
    redraw();
    const text = positionText();
    $('indicator').textContent = text;
    $('prev').disabled = !canPrevious();
    $('next').disabled = !canNext();
    const alts = shownIndices()
      .map((i) => data.book[i].alt)
      .filter((a) => a);
    const label = text + (alts.length ? '. ' + alts.join('. ') : '');
    canvas().setAttribute('aria-label', label);
    $('book-text').textContent = label;
    const t = tiles();
    try {
      const hash = t.list.length ? '#page=' + t.list[0] : '';
      if (location.hash !== hash && (hash || location.hash))
        history.replaceState(null, '', hash || location.pathname + location.search);
    } catch (e) {
      // Some browsers refuse history changes of local files; the link then stays as it was.
    }
    markOverview();
  }

  // ------------------------------------------------------------ pointer on the book

  let drag = null;
  let pending = null;

  function toCanvas(ev) {
    const r = canvas().getBoundingClientRect();
    return { x: Math.floor((ev.clientX - r.left) * dpr), y: Math.floor((ev.clientY - r.top) * dpr) };
  }

  // 0 outside, 1 right page, 2 left page, 3 a picture (then `hit` is its index).
  let hit = -1;
  function hitTest(x, y) {
    const cx = g.cx, top = g.top, pw = g.pw, ph = g.ph;
    hit = -1;
    const left = single ? cx : cx - pw;
    if (y < top || y > top + ph || x < left || x > cx + pw) return 0;
    let page, lx;
    if (single) {
      page = sp;
      lx = x - cx;
    } else if (x < cx) {
      page = 2 * cur - 1;
      lx = x - (cx - pw);
    } else {
      page = 2 * cur;
      lx = x - cx;
    }
    if (page < 0 || page >= data.book.length) return 0;
    const px = Math.round((lx * 500) / pw), py = Math.round(((y - top) * 600) / ph);
    // The pictures come in album order, the top-most of a page first.
    const pics = data.pictures;
    for (let i = 0; i < pics.length; i++) {
      const r = pics[i];
      if (r.p !== page) continue;
      let inside;
      if (r.a === 0) {
        const l = r.x - Math.trunc(r.w / 2), t = r.y - Math.trunc(r.h / 2);
        inside = px >= l && px < l + r.w && py >= t && py < t + r.h;
      } else {
        const a = (r.a * Math.PI) / 180;
        const dx = px - r.x, dy = py - r.y;
        const ux = dx * Math.cos(a) - dy * Math.sin(a) + r.w / 2;
        const uy = dx * Math.sin(a) + dy * Math.cos(a) + r.h / 2;
        inside = ux >= 0 && ux < r.w && uy >= 0 && uy < r.h;
      }
      if (inside) {
        hit = i;
        return 3;
      }
    }
    if (single) return x < cx + pw / 2 ? 2 : 1;
    return x < cx ? 2 : 1;
  }

  function takeSheet(forward, x) {
    if (forward ? !canNext() : !canPrevious()) return false;
    const f = frameAt(x);
    drag = { forward, frame: f, moved: false, x0: x, t0: performance.now() };
    if (single) drag.frame = forward ? g.last : g.mid;
    (forward ? composeForward : composeBack)(drag.frame);
    return true;
  }

  // One page alone: the sheet follows how far the pointer went.
  function singleFrame(x) {
    const p = Math.max(0, Math.min(1, (drag.forward ? drag.x0 - x : x - drag.x0) / (g.pw * 0.8)));
    return drag.forward ? Math.round(g.last - p * g.mid) : Math.round(g.mid + p * g.mid);
  }

  function moveSheet(x) {
    const f = single ? singleFrame(x) : frameAt(x);
    if (Math.abs(x - drag.x0) > S(4)) drag.moved = true;
    if (f === drag.frame) return;
    drag.frame = f;
    (drag.forward ? composeForward : composeBack)(f);
  }

  function releaseSheet(x) {
    const d = drag;
    const f = d.frame;
    const dist = (d.forward ? d.x0 - x : x - d.x0) / dpr;
    const flick = dist > 40 && performance.now() - d.t0 < 600;
    let turn;
    if (single) turn = !d.moved || dist > (g.pw / dpr) * 0.25 || flick;
    else {
      const fx = frameAt(x);
      const click = !d.moved && fx === f;
      turn = (d.forward ? fx < g.mid : fx > g.mid) || click || flick;
    }
    drag = null;
    const last = g.last;
    let seq, after;
    if (single) {
      seq = d.forward ? (turn ? range(f, g.mid) : range(f, last)) : turn ? range(f, last) : range(f, g.mid);
      after = () => {
        if (turn) sp += d.forward ? 1 : -1;
      };
    } else if (d.forward) {
      seq = turn ? range(f, 0) : range(f, last);
      after = () => {
        if (turn) cur++;
      };
    } else {
      seq = turn ? range(f, last) : range(f, 0);
      after = () => {
        if (turn) cur--;
      };
    }
    play(seq, d.forward ? composeForward : composeBack, () => {
      after();
      changed();
    });
  }

  function onPointerDown(ev) {
    if (photoMode || anim || drag || (ev.pointerType === 'mouse' && ev.button !== 0)) return;
    stopSlideshow();
    const p = toCanvas(ev);
    const h = hitTest(p.x, p.y);
    canvas().setPointerCapture(ev.pointerId);
    if (h === 3) {
      pending = { pic: hit, x: p.x, y: p.y, forward: single ? p.x >= g.cx + g.pw / 2 : p.x >= g.cx };
    } else if (h === 1 || h === 2) {
      if (single) pending = { pic: -1, x: p.x, y: p.y, forward: h === 1 };
      else takeSheet(h === 1, p.x);
    }
    ev.preventDefault();
  }

  function onPointerMove(ev) {
    const p = toCanvas(ev);
    if (drag) return moveSheet(p.x);
    if (pending) {
      const dx = p.x - pending.x;
      if (Math.abs(dx) > S(8) || Math.abs(p.y - pending.y) > S(8)) {
        const forward = single ? dx < 0 : pending.forward;
        const from = pending.x;
        pending = null;
        if (takeSheet(forward, from)) {
          drag.x0 = from;
          drag.moved = true;
          moveSheet(p.x);
        }
      }
      return;
    }
    if (anim || photoMode) return;
    const h = hitTest(p.x, p.y);
    const c = canvas();
    c.classList.toggle('on-picture', h === 3);
    c.classList.toggle('on-page', h === 1 || h === 2);
    c.title = h === 3 ? pictureHint(data.pictures[hit]) : '';
  }

  function onPointerUp(ev) {
    const p = toCanvas(ev);
    if (drag) return releaseSheet(p.x);
    if (pending) {
      const pd = pending;
      pending = null;
      if (pd.pic >= 0) showPhoto(pd.pic);
      else if (pd.forward) nextPage();
      else previousPage();
    }
  }

  function onPointerCancel() {
    pending = null;
    if (!drag) return;
    const d = drag;
    drag = null;
    const seq = d.forward ? range(d.frame, g.last) : single ? range(d.frame, g.mid) : range(d.frame, 0);
    play(seq, d.forward ? composeForward : composeBack, changed);
  }

  function pictureHint(r) {
    return r.comment ? r.comment + ' (' + r.name + ')' : r.name;
  }

  let wheelSum = 0;
  function onWheel(ev) {
    if (photoMode) return;
    ev.preventDefault();
    wheelSum += ev.deltaMode === 1 ? ev.deltaY * 40 : ev.deltaY;
    if (Math.abs(wheelSum) < 60) return;
    const forward = wheelSum > 0;
    wheelSum = 0;
    if (anim || drag) return;
    if (forward) nextPage();
    else previousPage();
  }

  // ------------------------------------------------------------ photo view

  let photoIndex = -1;
  const zoom = { s: 1, tx: 0, ty: 0, box: null };
  let photoPointers = new Map();
  let photoPress = null;
  let leaveTimer = 0;

  function showPhoto(index) {
    const pics = data.pictures;
    if (!pics.length) return;
    index = Math.max(0, Math.min(pics.length - 1, index));
    const same = photoMode && index === photoIndex;
    photoIndex = index;
    if (!photoMode) {
      photoMode = true;
      $('photo-bar').style.minHeight = $('bar').offsetHeight + 'px';
      $('photo').hidden = false;
      updateInert();
      redraw();
      $('photo-close').focus();
    }
    const r = pics[index];
    $('photo-counter').textContent = 'Picture ' + (index + 1) + ' of ' + pics.length;
    $('indicator').textContent = positionText();
    $('photo-caption').textContent = pictureHint(r);
    $('photo-prev').disabled = index <= 0;
    $('photo-next').disabled = index >= pics.length - 1;
    if (same) return;
    const img = $('photo-img');
    const missing = () => {
      img.hidden = true;
      $('photo-missing').hidden = false;
      $('photo-missing-name').textContent = r.name;
    };
    img.hidden = true;
    $('photo-missing').hidden = true;
    img.alt = r.comment || r.name;
    if (!r.ref) return missing();
    const ask = index;
    assetUrl(r.ref, r.type).then(
      (u) => {
        if (ask !== photoIndex || !photoMode) return;
        img.onload = () => {
          if (ask !== photoIndex) return;
          img.hidden = false;
          layoutPhoto(true);
        };
        img.onerror = () => ask === photoIndex && missing();
        img.src = u;
      },
      () => ask === photoIndex && missing()
    );
    // Keep the neighbours' files at hand in an encrypted album.
    if (encrypted) for (const n of [index - 1, index + 1]) if (pics[n] && pics[n].ref) assetUrl(pics[n].ref, pics[n].type).catch(() => {});
  }

  function leavePhoto() {
    if (!photoMode) return;
    photoMode = false;
    $('photo').hidden = true;
    updateInert();
    $('photo-img').removeAttribute('src');
    changed();
    canvas().focus();
  }

  // The photo fitted into the window below the tool bar, 40 pixels of margin, centred.
  function layoutPhoto(reset) {
    const img = $('photo-img');
    if (img.hidden || !img.naturalWidth) return;
    const vw = window.innerWidth, vh = window.innerHeight;
    const barH = $('photo-bar').offsetHeight;
    const capH = $('photo-caption').offsetHeight;
    const bw = vw - 40, bh = vh - barH - capH - 40;
    const fit = fitRect(img.naturalWidth, img.naturalHeight, Math.max(1, bw), Math.max(1, bh));
    const left = Math.floor((vw - fit.w) / 2), top = barH + Math.floor((vh - barH - capH - fit.h) / 2);
    zoom.box = { left, top, w: fit.w, h: fit.h };
    img.style.left = left + 'px';
    img.style.top = top + 'px';
    img.style.width = fit.w + 'px';
    img.style.height = fit.h + 'px';
    if (reset) {
      zoom.s = 1;
      zoom.tx = 0;
      zoom.ty = 0;
    }
    applyZoom();
  }

  function applyZoom() {
    const b = zoom.box;
    if (!b) return;
    if (zoom.s <= 1) {
      zoom.s = 1;
      zoom.tx = 0;
      zoom.ty = 0;
    } else {
      // The picture keeps covering its box while it is panned.
      zoom.tx = Math.min(0, Math.max(b.w - b.w * zoom.s, zoom.tx));
      zoom.ty = Math.min(0, Math.max(b.h - b.h * zoom.s, zoom.ty));
    }
    $('photo-img').style.transform = 'translate(' + zoom.tx + 'px,' + zoom.ty + 'px) scale(' + zoom.s + ')';
  }

  function zoomAt(factor, clientX, clientY) {
    const b = zoom.box;
    if (!b) return;
    const s = Math.max(1, Math.min(8, zoom.s * factor));
    const px = clientX - b.left, py = clientY - b.top;
    zoom.tx = px - ((px - zoom.tx) * s) / zoom.s;
    zoom.ty = py - ((py - zoom.ty) * s) / zoom.s;
    zoom.s = s;
    applyZoom();
  }

  function wirePhoto() {
    const frame = $('photo-frame');
    frame.addEventListener('pointerdown', (ev) => {
      frame.setPointerCapture(ev.pointerId);
      photoPointers.set(ev.pointerId, { x: ev.clientX, y: ev.clientY });
      photoPress = photoPointers.size === 1 ? { x: ev.clientX, y: ev.clientY, moved: false } : null;
      ev.preventDefault();
    });
    frame.addEventListener('pointermove', (ev) => {
      const old = photoPointers.get(ev.pointerId);
      if (!old) return;
      const now = { x: ev.clientX, y: ev.clientY };
      if (photoPointers.size === 2) {
        const other = [...photoPointers.entries()].find(([id]) => id !== ev.pointerId)[1];
        const d0 = Math.hypot(old.x - other.x, old.y - other.y), d1 = Math.hypot(now.x - other.x, now.y - other.y);
        if (d0 > 0) zoomAt(d1 / d0, (now.x + other.x) / 2, (now.y + other.y) / 2);
      } else if (photoPress) {
        if (Math.hypot(now.x - photoPress.x, now.y - photoPress.y) > 6) photoPress.moved = true;
        if (photoPress.moved && zoom.s > 1) {
          zoom.tx += now.x - old.x;
          zoom.ty += now.y - old.y;
          applyZoom();
        }
      }
      photoPointers.set(ev.pointerId, now);
    });
    const up = (ev) => {
      photoPointers.delete(ev.pointerId);
      const press = photoPress;
      photoPress = null;
      if (!press || ev.type === 'pointercancel') return;
      // A swipe at the fitted size steps through the pictures; a click goes back to the
      // book unless a second click makes it a double click.
      const dx = ev.clientX - press.x;
      if (zoom.s <= 1 && Math.abs(dx) > 40) return dx < 0 ? showPhoto(photoIndex + 1) : showPhoto(photoIndex - 1);
      if (press.moved) return;
      clearTimeout(leaveTimer);
      leaveTimer = setTimeout(leavePhoto, 300);
    };
    frame.addEventListener('pointerup', up);
    frame.addEventListener('pointercancel', up);
    frame.addEventListener('dblclick', (ev) => {
      clearTimeout(leaveTimer);
      if (zoom.s > 1) {
        zoom.s = 1;
        applyZoom();
      } else zoomAt(2.5, ev.clientX, ev.clientY);
    });
    frame.addEventListener(
      'wheel',
      (ev) => {
        ev.preventDefault();
        zoomAt(Math.pow(1.2, -ev.deltaY / (ev.deltaMode === 1 ? 3 : 100)), ev.clientX, ev.clientY);
      },
      { passive: false }
    );
    $('photo-prev').addEventListener('click', () => showPhoto(photoIndex - 1));
    $('photo-next').addEventListener('click', () => showPhoto(photoIndex + 1));
    $('photo-close').addEventListener('click', leavePhoto);
  }

  // ------------------------------------------------------------ overview, info, sound, slideshow

  let overviewItems = [];
  function buildOverview() {
    const list = $('overview-list');
    const entries = [[0, 'Cover']];
    for (let p = 1; p <= data.pages; p++) entries.push([p + 1, String(p)]);
    entries.push([data.book.length - 1, 'Back cover']);
    // A page whose photos are placed shows them once it is composed.
    const showComposed = (thumb) =>
      composite(data.book[+thumb.dataset.index], false).done.then((c) => {
        const x = thumb.getContext('2d');
        x.imageSmoothingEnabled = true;
        x.imageSmoothingQuality = 'high';
        x.drawImage(c.canvas, 0, 0, thumb.width, thumb.height);
      });
    const observer =
      'IntersectionObserver' in window
        ? new IntersectionObserver((seen) => {
            for (const e of seen) {
              if (!e.isIntersecting) continue;
              const img = e.target;
              observer.unobserve(img);
              if (img.dataset.index) showComposed(img);
              else assetUrl(img.dataset.ref, 'image/jpeg').then((u) => (img.src = u), () => {});
            }
          })
        : null;
    for (const [index, caption] of entries) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      const entry = data.book[index];
      const alt = entry.alt || (index === 0 ? 'Front cover' : '');
      let img;
      if (placed(entry)) {
        img = document.createElement('canvas');
        img.className = 'thumb';
        img.setAttribute('role', 'img');
        img.setAttribute('aria-label', alt);
        img.width = 240;
        img.height = 288;
        img.dataset.index = String(index);
        if (observer) observer.observe(img);
        else showComposed(img);
      } else {
        img = document.createElement('img');
        img.alt = alt;
        img.loading = 'lazy';
        img.width = 120;
        img.height = 144;
        if (encrypted && observer) {
          img.dataset.ref = entry.s;
          observer.observe(img);
        } else {
          img.src = entry.s;
        }
      }
      const span = document.createElement('span');
      span.textContent = caption;
      b.append(img, span);
      b.setAttribute('aria-label', /^\d+$/.test(caption) ? 'Page ' + caption : caption);
      b.addEventListener('click', () => {
        toggleOverview(false);
        goToBookIndex(index);
      });
      li.append(b);
      list.append(li);
      overviewItems.push([index, b]);
    }
  }

  function markOverview() {
    const shown = new Set(shownIndices());
    for (const [index, b] of overviewItems) b.classList.toggle('current', shown.has(index));
  }

  // While a dialog is open, the bar and the book behind it take no focus and no pointer.
  function updateInert() {
    const open = !$('photo').hidden || !$('overview').hidden || !$('info').hidden;
    $('bar').inert = open;
    $('stage').inert = open;
  }

  function toggleOverview(on) {
    const o = $('overview');
    on = on === undefined ? o.hidden : on;
    if (on && !overviewItems.length) buildOverview();
    o.hidden = !on;
    updateInert();
    $('overview-button').setAttribute('aria-pressed', String(on));
    if (on) {
      markOverview();
      const current = overviewItems.find(([, b]) => b.classList.contains('current'));
      (current ? current[1] : $('overview-close')).focus();
    } else canvas().focus();
  }

  function hasInfo() {
    return [data.title, data.author, data.copyright, data.comment].some((t) => t && t.trim());
  }

  function toggleInfo(on) {
    const o = $('info');
    on = on === undefined ? o.hidden : on;
    if (on && !hasInfo()) return;
    o.hidden = !on;
    updateInert();
    if (on) $('info-close').focus();
    else canvas().focus();
  }

  let soundReady = false;
  function toggleSound() {
    const audio = $('sound');
    const button = $('sound-button');
    const setState = () => {
      const playing = !audio.paused;
      button.textContent = playing ? 'Pause sound' : 'Play sound';
      button.setAttribute('aria-pressed', String(playing));
    };
    if (!soundReady) {
      soundReady = true;
      audio.loop = !!data.soundLoop;
      audio.addEventListener('play', setState);
      audio.addEventListener('pause', setState);
      audio.addEventListener('ended', setState);
      assetUrl(data.sound, 'audio/mpeg').then(
        (u) => {
          audio.src = u;
          audio.play().catch(() => {});
        },
        () => showMessage('The sound of the album could not be read.')
      );
      return;
    }
    if (audio.paused) audio.play().catch(() => {});
    else audio.pause();
  }

  let slideTimer = 0;
  function stopSlideshow() {
    if (!slideTimer) return;
    clearInterval(slideTimer);
    slideTimer = 0;
    $('slideshow-button').setAttribute('aria-pressed', 'false');
    $('slideshow-button').textContent = 'Slideshow';
  }
  function toggleSlideshow() {
    if (slideTimer) return stopSlideshow();
    $('slideshow-button').setAttribute('aria-pressed', 'true');
    $('slideshow-button').textContent = 'Stop slideshow';
    slideTimer = setInterval(() => {
      if (photoMode) {
        if (photoIndex >= data.pictures.length - 1) return stopSlideshow();
        showPhoto(photoIndex + 1);
      } else {
        if (!canNext()) return stopSlideshow();
        nextPage();
      }
    }, 3500);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }

  function togglePhotoView() {
    if (photoMode) leavePhoto();
    else if (data.pictures.length) showPhoto(Math.max(0, photoIndex));
  }

  // ------------------------------------------------------------ keys, size, start

  function onKey(ev) {
    const t = ev.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA')) return;
    if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const onButton = t && t.tagName === 'BUTTON';
    const overlay = !$('overview').hidden || !$('info').hidden;
    if (ev.key === 'Escape') {
      stopSlideshow();
      if (!$('info').hidden) toggleInfo(false);
      else if (!$('overview').hidden) toggleOverview(false);
      else if (zoom.s > 1 && photoMode) {
        zoom.s = 1;
        applyZoom();
      } else leavePhoto();
      return;
    }
    if (overlay) return;
    let handled = true;
    switch (ev.key) {
      case 'ArrowRight':
      case 'PageDown':
        nextPage();
        break;
      case ' ':
        if (onButton) return;
        nextPage();
        break;
      case 'ArrowLeft':
      case 'PageUp':
        previousPage();
        break;
      case 'Home':
        if (photoMode) showPhoto(0);
        else goToBookIndex(0);
        break;
      case 'End':
        if (photoMode) showPhoto(data.pictures.length - 1);
        else goToBookIndex(data.book.length - 1);
        break;
      case '+':
      case '=':
        if (photoMode) zoomAt(1.25, window.innerWidth / 2, window.innerHeight / 2);
        break;
      case '-':
        if (photoMode) zoomAt(0.8, window.innerWidth / 2, window.innerHeight / 2);
        break;
      case 'f':
      case 'F':
        toggleFullscreen();
        break;
      case 'i':
      case 'I':
        toggleInfo(true);
        break;
      case 'o':
      case 'O':
        if (!photoMode) toggleOverview(true);
        break;
      case 's':
      case 'S':
        toggleSlideshow();
        break;
      case 'p':
      case 'P':
        togglePhotoView();
        break;
      default:
        handled = false;
    }
    if (handled) ev.preventDefault();
  }

  function resize() {
    const c = canvas();
    const r = c.getBoundingClientRect();
    dpr = window.devicePixelRatio || 1;
    W = Math.max(1, Math.round(r.width * dpr));
    H = Math.max(1, Math.round(r.height * dpr));
    c.width = W;
    c.height = H;
    ctx = c.getContext('2d');
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    const wasSingle = single;
    // Phones and narrow or upright windows see one page at a time.
    single = r.width < 600 || r.width < r.height * 0.9;
    if (single !== wasSingle) {
      // The first album page of the spread goes on alone.
      if (single) {
        const left = 2 * cur - 1;
        sp = cur === 0 ? 0 : left >= 2 && left <= data.pages + 1 ? left : 2 * cur < data.book.length ? 2 * cur : left;
      }
      else cur = Math.floor((sp + 1) / 2);
    }
    anim = null;
    drag = null;
    renderBackground();
    computeGeometry();
    changed();
    if (photoMode) layoutPhoto(false);
  }

  function pageFromHash() {
    const m = /(?:^#|&)page=(\d+)/.exec(location.hash);
    return m ? parseInt(m[1], 10) : 0;
  }

  function start() {
    if (started) return;
    started = true;
    document.title = data.title && data.title.trim() ? data.title : 'Album';
    spreads = Math.floor(data.book.length / 2);
    $('bar').hidden = false;
    const c = canvas();
    c.addEventListener('pointerdown', onPointerDown);
    c.addEventListener('pointermove', onPointerMove);
    c.addEventListener('pointerup', onPointerUp);
    c.addEventListener('pointercancel', onPointerCancel);
    c.addEventListener('wheel', onWheel, { passive: false });
    document.addEventListener('keydown', onKey);
    $('prev').addEventListener('click', () => previousPage());
    $('next').addEventListener('click', () => nextPage());
    $('goto').addEventListener('submit', (ev) => {
      ev.preventDefault();
      goToAlbumPage(parseInt($('goto-page').value, 10));
    });
    $('goto-page').max = String(Math.max(1, data.pages));
    $('overview-button').addEventListener('click', () => toggleOverview());
    $('overview-close').addEventListener('click', () => toggleOverview(false));
    $('slideshow-button').addEventListener('click', toggleSlideshow);
    $('info-button').addEventListener('click', () => toggleInfo(true));
    $('info-close').addEventListener('click', () => toggleInfo(false));
    $('info-button').disabled = !hasInfo();
    $('info-title').textContent = data.title || '';
    $('info-author').textContent = data.author || '';
    $('info-copyright').textContent = data.copyright || '';
    $('info-comment').textContent = data.comment || '';
    if (data.sound) {
      $('sound-button').hidden = false;
      $('sound-button').addEventListener('click', toggleSound);
    }
    const fs = $('fullscreen-button');
    if (!document.fullscreenEnabled) fs.hidden = true;
    fs.addEventListener('click', toggleFullscreen);
    document.addEventListener('fullscreenchange', () => {
      fs.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    });
    wirePhoto();
    // The tool bar may wrap to more lines: the book follows its own area, not the window.
    if ('ResizeObserver' in window) new ResizeObserver(() => resize()).observe($('stage'));
    else window.addEventListener('resize', resize);
    window.addEventListener('hashchange', () => {
      const n = pageFromHash();
      if (n) {
        leavePhoto();
        goToAlbumPage(n);
      }
    });
    if (data.background.ref) {
      const e = want(data.background.ref);
      const check = () => {
        if (e.ready) {
          renderBackground();
          scheduleRedraw();
        } else if (!e.failed) setTimeout(check, 50);
      };
      check();
    }
    const n = pageFromHash();
    if (n) {
      sp = Math.min(n, data.pages) + 1;
      cur = Math.floor((sp + 1) / 2);
    }
    resize();
    c.focus();
  }

  // A read-only view of the book's geometry in canvas pixels, for tests and tools.
  V.geometry = () => ({ cx: g.cx, top: g.top, pw: g.pw, ph: g.ph, dpr, single, cur, sp, photo: photoMode, busy: !!anim });
  V.drawn = () => {
    if (!data || !ctx) return false;
    return shownIndices().every((i) => bestImage(data.book[i]) !== null);
  };
})();
