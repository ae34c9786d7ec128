// A call of one of the bridge script's own functions in a page, with
// arguments given as JSON texts: the form in which the shell answers calls
// and delivers what pages listen for. A backend that can hand the page the
// data itself does so (the desktop backend, through its extension in the
// web process), and the page parses no script for it; any other runs the
// equivalent script.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvin {

struct PageCall {
  // Property names from the page's global object to the function; the one
  // before the last is the object it is called on.
  std::vector<std::string> path;
  // Each argument as one JSON text; at most kMostPageCallArguments.
  std::vector<std::string> json_arguments;
};

// The desktop backend's extension calls a function with up to this many
// arguments (page_extension.cpp spells each count out).
inline constexpr std::size_t kMostPageCallArguments = 8;

// Any thread. The script that makes the call:
// `window['a']['b']['f'](1, "x");`.
std::string page_call_script(const PageCall& call);

// Any thread. The arguments as one JSON array text: `[1, "x"]`.
std::string page_call_arguments(const PageCall& call);

}  // namespace quorvin
