#pragma once
#include <string>

namespace shell {

// The page side of the command bridge, injected into the top frame of bridge windows at
// document start. The token lives only in this closure: frames that share the message
// handler but not this document cannot produce it.
inline std::string bridge_script(const std::string& token) {
  return R"JS((function () {
  'use strict';
  // Should anything else ever become the top document (a dropped file, a stray link), it
  // gets neither the bridge nor the token.
  if (location.protocol !== 'tarvel:') return;
  var token = ")JS" + token + R"JS(";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tarvel;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var next = 1;
  var pending = new Map();
  var listeners = new Map();

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(JSON.stringify({ id: id, name: String(name), args: args === undefined ? {} : args, token: token }));
      } catch (e) {
        pending.delete(id);
        reject(String((e && e.message) || e));
      }
    });
  }

  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    // A wrapper per call, so the same function listening twice is removed once per call.
    var entry = function (payload) { handler(payload); };
    set.add(entry);
    return function () { set.delete(entry); };
  }

  function answer(id, ok, value) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
  }

  function deliver(name, payload) {
    var set = listeners.get(name);
    if (!set) return;
    Array.from(set).forEach(function (h) {
      // One failing listener must not keep the event from the others.
      try { h(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  var bridge = {};
  Object.defineProperties(bridge, {
    invoke: { value: invoke, enumerable: true },
    listen: { value: listen, enumerable: true },
    __odpoved: { value: answer },
    __udalost: { value: deliver }
  });
  Object.freeze(bridge);
  Object.defineProperty(window, 'bridge', { value: bridge, enumerable: true });
})();)JS";
}

}  // namespace shell
