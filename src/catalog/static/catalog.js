// The catalogue's own script: the results answer as the reader types, and
// the availability shown is read again every second while the page is in
// sight. Without it the search is a plain form and every page still works.
(function () {
  'use strict';
  var form = document.getElementById('poisk');
  var box = document.getElementById('q');
  var results = document.getElementById('rezultaty');
  var status = document.getElementById('soobshchenie');
  if (!form || !box || !results || !window.fetch || !window.AbortController) return;

  var asked = null;      // the request under way
  var shownFor = null;   // the text the results shown were found for
  var shownHtml = results.innerHTML;

  function address(text) {
    return text.trim() ? '/?q=' + encodeURIComponent(text) : '/';
  }

  // Puts the results in place; the link that had the focus keeps it.
  function show(html) {
    if (html === shownHtml) return;
    var focused = document.activeElement;
    var href = focused && results.contains(focused) ? focused.getAttribute('href') : null;
    results.innerHTML = html;
    shownHtml = html;
    if (href) {
      var again = results.querySelector('a[href="' + href.replace(/"/g, '\\"') + '"]');
      if (again) again.focus();
    }
  }

  function say(text) {
    if (status && status.textContent !== text) status.textContent = text;
  }

  function load(text, refresh) {
    if (asked) {
      if (refresh) return;  // a reader's own request goes first
      asked.abort();
    }
    var controller = new AbortController();
    asked = controller;
    fetch('/poisk?q=' + encodeURIComponent(text), {signal: controller.signal})
      .then(function (answer) {
        if (!answer.ok) throw new Error('status ' + answer.status);
        return answer.text();
      })
      .then(function (html) {
        // An answer overtaken by a newer request is dropped, even when it
        // arrives last: the newer one is what the reader typed.
        if (controller.signal.aborted) return;
        show(html);
        var total = results.querySelector('.itog');
        if (!refresh) say(total ? total.textContent : '');
        if (shownFor !== text && !refresh) history.replaceState(null, '', address(text));
        shownFor = text;
      })
      .catch(function (e) {
        if (e.name === 'AbortError') return;
        if (!refresh) say('Каталог не ответил. Попробуйте ещё раз.');
      })
      .finally(function () {
        if (asked === controller) asked = null;
      });
  }

  box.addEventListener('input', function () { load(box.value, false); });
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    load(box.value, false);
  });
  if (box.value.trim()) shownFor = box.value;

  // Books are lent and returned at the desk all day: what is shown is read
  // again while the reader looks at it.
  setInterval(function () {
    if (document.visibilityState === 'visible' && shownFor !== null && shownFor.trim() && shownFor === box.value)
      load(shownFor, true);
  }, 1000);
})();
