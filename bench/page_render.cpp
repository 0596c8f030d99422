// One render of the setup page with 1,000 downloads, in a real web view drawn
// the way the shell draws the page (without compositing). The progress answer
// is parsed from its JSON text as the bridge hands it over, drawn by the
// page's own render(), and style and layout are forced; then the time until
// the next frame. First render after a load and later renders whose figures
// change, median and min–max of 7 each. Run under a display
// (tests/support/with-display). Each result line begins "page-render: ".
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_view.hpp"

using nlohmann::json;

namespace {

constexpr int kDownloads = 1000;
constexpr int kRuns = 7;

// A download step with `done` of the 1,000 downloads finished.
json progress(int done, long long received) {
    json downloads = json::array();
    for (int i = 0; i < kDownloads; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "package-%04d", i);
        downloads.push_back({{"bytes", 40000 + (i * 7919) % 2000000}, {"done", i < done}, {"name", name}});
    }
    return {{"detail", ""}, {"downloads", downloads}, {"elapsed_ms", 61000 + done}, {"error", nullptr},
            {"gpu", false}, {"hint", nullptr}, {"low_space", nullptr}, {"python", nullptr},
            {"received", received}, {"setup", true}, {"step", "download"}, {"step_ms", 52000},
            {"took_ms", {{"check", 900}}}};
}

// Script time of JSON.parse + render + forced layout, in ms; the page's
// performance.now is the test clock, so the real one is read from the
// prototype. Arms a two-frame wait whose end lands in window.__frame_ms.
double render_ms(page_test::PageView& page, const std::string& answer_text) {
    const std::string script =
        "(() => { const now = () => Performance.prototype.now.call(performance);"
        " window.__frame_ms = null;"
        " const text = " + json(answer_text).dump() + ";"
        " const t0 = now();"
        " render(JSON.parse(text));"
        " document.body.getBoundingClientRect();"
        " const took = now() - t0;"
        " requestAnimationFrame(() => requestAnimationFrame(() => { window.__frame_ms = now() - t0; }));"
        " return took; })()";
    json took = page.eval(script);
    return took.is_number() ? took.get<double>() : -1;
}

// Waits (bounded) for the frame armed by render_ms; -1 when none came.
double frame_ms(page_test::PageView& page) {
    for (int i = 0; i < 400; ++i) {
        json v = page.eval("window.__frame_ms");
        if (v.is_number()) return v.get<double>();
        page.pump(5);
    }
    return -1;
}

struct Figures {
    std::vector<double> script, frame;
};

void print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("page-render: %s: %.2f ms (%.2f–%.2f, n=%zu)\n", what, v[v.size() / 2], v.front(), v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    // The shell draws its embedded pages without compositing.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "page render bench: no display (run it through tests/support/with-display)\n");
        return 1;
    }
    auto& page = page_test::PageView::get();
    Figures first, later;
    std::size_t bytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        page.load("T.hold.startup_progress = true;");  // the page's own poll stays unanswered
        const std::string text = progress(0, 0).dump();
        bytes = text.size();
        first.script.push_back(render_ms(page, text));
        first.frame.push_back(frame_ms(page));
        for (int step = 1; step <= 3; ++step) {
            later.script.push_back(render_ms(page, progress(step * 250, step * 300000000LL).dump()));
            later.frame.push_back(frame_ms(page));
        }
    }
    std::printf("page-render: setup page, %d downloads, progress answer of %zu bytes\n", kDownloads, bytes);
    print("first render: parse + render + layout", first.script);
    print("first render: to the second frame", first.frame);
    print("later render: parse + render + layout", later.script);
    print("later render: to the second frame", later.frame);
    return 0;
}
