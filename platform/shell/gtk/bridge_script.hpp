/*
 * Builds the page side of the bridge as JavaScript text, with the token spliced into a string
 * literal. The script does nothing unless the document's protocol is tarvel: and the tarvel
 * message handler exists; otherwise it defines a frozen, non-writable window.bridge. invoke posts
 * JSON carrying a rising id, the name, the args (an empty object when undefined) and the token,
 * then settles on the handler's answer text. listen keeps one wrapper per call in a Set per event,
 * and the non-enumerable __udalost delivers an event to a copy of that Set.
 */
#pragma once
#include <string>

namespace shell {

// The page side of the command bridge, injected into the top frame of bridge windows at
// document start. The token lives only in this closure: frames that share the message
// handler but not this document cannot produce it.
inline std::string bridge_script(const std::string& token) {
  // The token goes in between double quotes as it stands, so it must hold no quote, backslash or
  // line break. Traced through settle: an answer "1{"n":2}" resolves to {n: 2}, "0"chyba"" rejects
  // with "chyba", and "1" alone, shorter than two characters, rejects with the unanswered text.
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
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var next = 1;
  var listeners = new Map();
  var unanswered = 'Príkaz skončil bez odpovede';

  // The handler answers the message's own promise: a text whose first character says
  // success ("1") or failure ("0") and whose rest is the value as JSON. Anything else
  // (undefined: the answer was dropped, the window no longer shows this page) rejects, so
  // that no call waits for ever.
  function settle(answer) {
    if (typeof answer !== 'string' || answer.length < 2) throw unanswered;
    var value = parse(answer.slice(1));
    if (answer.charAt(0) !== '1') throw value;
    return value;
  }

  function invoke(name, args) {
    var sent;
    try {
      sent = post(stringify({ id: next++, name: String(name), args: args === undefined ? {} : args, token: token }));
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    return Promise.resolve(sent).then(settle, function (e) {
      throw String((e && e.message) || e || unanswered);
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
    __udalost: { value: deliver }
  });
  Object.freeze(bridge);
  Object.defineProperty(window, 'bridge', { value: bridge, enumerable: true });
})();)JS";
}

}  // namespace shell
