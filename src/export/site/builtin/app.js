/* Tanakora — pencarian, tab indeks, lightbox dan pemutar spektrogram situs */
(function () {
  var ROOT = window.TK_ROOT || window.KELVORA_ROOT || "";
  var DATA = window.TK_INDEX || window.KELVORA_INDEX || [];
  function norm(t) {
    return String(t || "").toLowerCase().normalize("NFD").replace(/[\u0300-\u036f]/g, "");
  }
  var keys = DATA.map(function (e) {
    return [norm(e.n), norm(e.c), norm(e.f), norm(e.a)].join(" ");
  });
  var q = document.getElementById("q");
  var box = document.getElementById("results");
  var sel = -1;
  function links() { return box ? box.querySelectorAll("a") : []; }
  function hide() { if (box) box.hidden = true; }
  function mark() {
    var l = links();
    for (var i = 0; i < l.length; i++) l[i].classList.toggle("sel", i === sel);
  }
  function show(words) {
    box.textContent = "";
    var found = 0;
    for (var i = 0; i < DATA.length && found < 30; i++) {
      var k = keys[i], ok = true;
      for (var w = 0; w < words.length; w++) if (k.indexOf(words[w]) < 0) { ok = false; break; }
      if (!ok) continue;
      found++;
      var e = DATA[i];
      var a = document.createElement("a");
      a.href = ROOT + "spesies/" + e.s + ".html";
      var n = document.createElement("i");
      n.textContent = e.n;
      a.appendChild(n);
      var sub = [e.c, e.f].filter(function (x) { return x; }).join(" · ");
      if (sub) {
        var s = document.createElement("small");
        s.style.display = "block";
        s.textContent = sub;
        a.appendChild(s);
      }
      box.appendChild(a);
    }
    if (!found) {
      var none = document.createElement("div");
      none.style.padding = "10px";
      none.style.color = "var(--muted)";
      none.textContent = "Tidak ditemukan";
      box.appendChild(none);
    }
    mark();
    box.hidden = false;
  }
  if (q && box) {
    q.addEventListener("input", function () {
      var v = norm(q.value).trim();
      sel = -1;
      if (!v) { hide(); return; }
      show(v.split(/\s+/));
    });
    q.addEventListener("keydown", function (ev) {
      var l = links();
      if (ev.key === "ArrowDown") {
        ev.preventDefault();
        if (l.length) { sel = sel < 0 ? 0 : Math.min(sel + 1, l.length - 1); mark(); }
      } else if (ev.key === "ArrowUp") {
        ev.preventDefault();
        if (l.length) { sel = sel < 0 ? 0 : Math.max(sel - 1, 0); mark(); }
      } else if (ev.key === "Enter") {
        if (l.length) { ev.preventDefault(); location.href = l[sel < 0 ? 0 : sel].href; }
      } else if (ev.key === "Escape") {
        hide();
      }
    });
    document.addEventListener("click", function (ev) {
      if (!box.contains(ev.target) && ev.target !== q) hide();
    });
  }
  document.addEventListener("click", function (ev) {
    var t = ev.target.closest ? ev.target.closest(".tab, a.zoom") : null;
    if (!t) return;
    if (t.classList.contains("tab")) {
      var tabs = document.querySelectorAll(".tab");
      for (var i = 0; i < tabs.length; i++) {
        tabs[i].classList.toggle("active", tabs[i] === t);
        tabs[i].setAttribute("aria-selected", tabs[i] === t ? "true" : "false");
      }
      var panels = document.querySelectorAll(".tabpanel");
      for (var j = 0; j < panels.length; j++) panels[j].hidden = panels[j].id !== "tab-" + t.getAttribute("data-tab");
      return;
    }
    ev.preventDefault();
    var layer = document.createElement("div");
    layer.className = "lightbox";
    var img = document.createElement("img");
    img.src = t.getAttribute("href");
    img.alt = "";
    layer.appendChild(img);
    layer.addEventListener("click", function () { layer.remove(); });
    document.body.appendChild(layer);
  });
})();

/* spektrogram: garis posisi putar & klik untuk melompat */
(function () {
  // The plot's margins in the 1400-pixel picture the program draws.
  var L = 52 / 1400, R = 12 / 1400, W = 1 - L - R;
  document.querySelectorAll(".spec").forEach(function (spec) {
    var audio = spec.parentNode.querySelector("audio");
    var mark = spec.querySelector("i");
    if (!audio || !mark) return;
    function d() { var t = audio.duration; return isFinite(t) && t > 0 ? Math.min(t, 300) : 0; }
    function place() {
      var len = d(), t = audio.currentTime;
      if (!len || t > len) { mark.style.display = "none"; return; }
      mark.style.display = "block";
      mark.style.left = ((L + W * t / len) * 100) + "%";
    }
    function loop() { place(); if (!audio.paused) requestAnimationFrame(loop); }
    audio.addEventListener("play", loop);
    audio.addEventListener("seeked", place);
    audio.addEventListener("timeupdate", place);
    spec.addEventListener("click", function (ev) {
      var box = spec.getBoundingClientRect();
      var x = (ev.clientX - box.left) / box.width, len = d();
      if (!len || x < L || x > 1 - R) return;
      audio.currentTime = (x - L) / W * len;
      audio.play();
    });
  });
})();
