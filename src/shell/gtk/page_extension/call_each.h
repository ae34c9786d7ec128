// The function through which the shell's extension makes a run of calls in
// a page (page_extension.cpp). The tests' page runner
// (tests/bridge/js/event_page.js) makes its calls through the same source.
#pragma once

#include "shell/page_call.h"

namespace quorvin {

// Runs in the page's context and calls `target[name]` once for each
// argument list of `lists`, each call on its own: what one throws goes to
// the page's console, and the next still runs. On its way to a call it
// reaches no global and no method a page could replace (no spread, no
// apply), so it behaves the same whatever page code has done, and the
// arguments reach only the function called; only after a call threw does
// it look up the page's console, which it hands the error alone. The
// switch spells out each arity so that the function sees exactly the
// arguments sent, up to kMostPageCallArguments (shell/page_call.h).
inline constexpr const char* kCallEachSource = R"js((function (target, name, lists) {
  'use strict';
  for (let i = 0; i < lists.length; i += 1) {
    const l = lists[i];
    try {
      switch (l.length) {
        case 0: target[name](); break;
        case 1: target[name](l[0]); break;
        case 2: target[name](l[0], l[1]); break;
        case 3: target[name](l[0], l[1], l[2]); break;
        case 4: target[name](l[0], l[1], l[2], l[3]); break;
        case 5: target[name](l[0], l[1], l[2], l[3], l[4]); break;
        case 6: target[name](l[0], l[1], l[2], l[3], l[4], l[5]); break;
        case 7: target[name](l[0], l[1], l[2], l[3], l[4], l[5], l[6]); break;
        case 8: target[name](l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]); break;
        default: break;
      }
    } catch (error) {
      // Shown in the page's console, as an error a listener throws is; the
      // console is looked up only now and is handed nothing but the error.
      try { globalThis.console.error(error); } catch (ignored) {}
    }
  }
}))js";
static_assert(kMostPageCallArguments == 8, "the switch above spells out 0 to 8 arguments");

}  // namespace quorvin
