#pragma once
// How the window shell has WebKit draw: the DMA-BUF renderer switch, taken
// once before the first web view exists, and the compositing policy of each
// page a window loads. The decisions are in render_policy.hpp.
#include <webkit2/webkit2.h>

#include <string>

namespace vondrel {

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 for this process when
// should_disable_dmabuf_renderer says so. Call before any web view or web
// context exists and before other threads read the environment.
void apply_dmabuf_workaround();

// Loads `url` in `view` with the compositing policy that suits it. Every load
// of a window goes through here.
void load_page(WebKitWebView* view, const std::string& url);

}  // namespace vondrel
