'use strict';
// Proves the bridge: one form that invokes any command, and a log of every event.
(function () {
  var odpoved = document.getElementById('odpoved');
  var udalosti = document.getElementById('udalosti');
  document.getElementById('volanie').addEventListener('submit', function (e) {
    e.preventDefault();
    var meno = document.getElementById('prikaz').value;
    var args;
    try {
      args = JSON.parse(document.getElementById('argumenty').value || '{}');
    } catch (err) {
      odpoved.textContent = 'Argumenty nie sú JSON: ' + err.message;
      return;
    }
    window.bridge.invoke(meno, args).then(
      function (v) { odpoved.textContent = 'ok: ' + JSON.stringify(v); },
      function (m) { odpoved.textContent = 'chyba: ' + m; });
  });
  ['stav', 'prihlasenie_hotove', 'prihlasenie_chyba', 'plocha_zavreta', 'aktualizacia'].forEach(function (u) {
    window.bridge.listen(u, function (p) { udalosti.textContent += u + ' ' + JSON.stringify(p) + '\n'; });
  });
})();
