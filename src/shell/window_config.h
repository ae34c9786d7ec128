// What a new window is made of. Sizes are logical pixels.
#pragma once

#include <string>

namespace quorvin {

struct WindowConfig {
  std::string label;
  std::string url;  // serialised start URL
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
};

}  // namespace quorvin
