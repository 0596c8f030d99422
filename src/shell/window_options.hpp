#pragma once
// What the shell needs to know to create a window.
#include <cstdint>
#include <string>

namespace vondrel {

struct WindowOptions {
    std::string label;
    std::string title;
    std::string url;  // first page
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    std::uint8_t r = 0, g = 0, b = 0, a = 255;  // background
    bool inspector = false;                     // the web inspector is offered (a developer's tool)
};

}  // namespace vondrel
