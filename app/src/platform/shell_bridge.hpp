// The script the shell injects at document start into the page's main frame.
// It defines the frozen bridge object window.__LUMERAND_SHELL__, whose
// presence tells the page it runs on the desktop:
// - invoke(cmd, args = {}) posts {cmd, args} to the "lumerand" message
//   handler, `cmd` as text and `args` as the JSON text that JSON.stringify
//   makes of them; the shell replies with JSON text {"ok": value} or
//   {"err": text} (an answer over 1 MB comes as {"fetch": token} and is
//   fetched from lumerand://app/.answers/<token>, so the window's thread
//   hands it over in pieces); the promise resolves with the value or rejects
//   with the error text itself (a plain string). Arguments that have no JSON text, or
//   whose JSON text would silently say something else (a function, a Symbol
//   or a BigInt anywhere, NaN or an infinity, which JSON.stringify turns into
//   null, a cycle, a getter or toJSON that throws), reject at once with an
//   "invalid args" text and nothing is posted;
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
  // Taken before the page's own scripts run, which may replace window.fetch.
  const fetchAnswer = window.fetch.bind(window);
  const listeners = new Map();

  // What JSON cannot carry as it is, named for the refusal.
  const unsendable = (value) => {
    switch (typeof value) {
      case "function": return "a function";
      case "symbol": return "a Symbol";
      case "bigint": return "a BigInt";
      case "number": return Number.isFinite(value) ? null : String(value);
      default: return null;
    }
  };

  // The JSON text of `args`, or the refusal text. The replacer sees every
  // value after its toJSON; `member` is the top-level key being written.
  const argumentsText = (cmd, args) => {
    let root;
    let member = null;
    let refused = null;
    const check = function (key, value) {
      if (refused !== null) return undefined;
      if (root === undefined && key === "") root = value;
      else if (this === root) member = key;
      const what = unsendable(value);
      if (what !== null) {
        refused = what;
        throw refused;
      }
      return value;
    };
    const where = () =>
      member === null ? "invalid args for command `" + cmd + "`: " : "invalid args `" + member + "` for command `" + cmd + "`: ";
    let text;
    try {
      text = JSON.stringify(args, check);
    } catch (error) {
      if (refused !== null) return { refusal: where() + refused + " can't be sent as JSON" };
      const why = error instanceof Error ? error.message : String(error);
      return { refusal: where() + "the arguments can't be sent as JSON (" + why + ")" };
    }
    if (typeof text !== "string") return { refusal: where() + "the arguments have no JSON text" };
    return { text };
  };

  const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const opened = (answer) => {
    if (has(answer, "err")) throw answer.err;
    return answer.ok;
  };

  const invoke = (cmd, args = {}) => {
    let name, sent;
    try {
      name = String(cmd);
      sent = argumentsText(name, args);
    } catch (error) {
      return Promise.reject("invalid call: " + (error instanceof Error ? error.message : String(error)));
    }
    if (sent.refusal !== undefined) return Promise.reject(sent.refusal);
    return channel.postMessage({ cmd: name, args: sent.text }).then((text) => {
      const answer = JSON.parse(text);
      if (has(answer, "fetch")) {
        return fetchAnswer("lumerand://app/.answers/" + answer.fetch).then((response) => {
          if (!response.ok) throw "The answer of " + name + " was lost on its way to the page";
          return response.text().then((whole) => opened(JSON.parse(whole)));
        });
      }
      return opened(answer);
    });
  };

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
