// The script the shell injects at document start into the page's main frame.
// It defines the frozen bridge object window.__LUMERAND_SHELL__, whose
// presence tells the page it runs on the desktop:
// - invoke(cmd, args = {}) posts {cmd, args} to the "lumerand" message
//   handler; the shell replies with JSON text {"ok": value} or
//   {"err": text}; the promise resolves with the value or rejects with the
//   error text itself (a plain string);
// - listen(event, handler) keeps the handler here and returns its remover;
// - emit(event, payload) is how the shell delivers events (focus, blur);
// - label is the window's label, "main".
#pragma once

#include <string_view>

namespace lumerand::shell_detail {

inline constexpr std::string_view kBridgeScript = R"js((() => {
  "use strict";
  if (window.__LUMERAND_SHELL__) return;
  const channel = window.webkit.messageHandlers.lumerand;
  const listeners = new Map();

  const invoke = (cmd, args = {}) =>
    channel.postMessage({ cmd: String(cmd), args }).then((text) => {
      const answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
      return answer.ok;
    });

  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(event).add(entry);
    return () => {
      const set = listeners.get(event);
      if (set) set.delete(entry);
    };
  };

  const emit = (event, payload) => {
    for (const entry of [...(listeners.get(event) || [])]) {
      try {
        entry(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, "__LUMERAND_SHELL__", {
    value: Object.freeze({ invoke, listen, emit, label: "main" }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

}  // namespace lumerand::shell_detail
