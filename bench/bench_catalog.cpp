// Loads a generated 10 MB catalog through the real loader and reports the
// time. Goal: well under a second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/app.hpp"
#include "core/files.hpp"
#include "i18n/load_catalog.hpp"
#include "i18n/po.hpp"
#include "shell/shell.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

// Just enough of a window shell to answer the folder and locale questions.
class BenchShell : public Shell {
public:
    explicit BenchShell(fs::path root) : root_(std::move(root)) {}
    std::shared_ptr<Window> window(const std::string&) override { return nullptr; }
    Status set_menu(const MenuModel&) override { return {}; }
    void on_menu_event(std::function<void(const std::string&)>) override {}
    // No dialog object exists to return by reference, so a run that asks for one ends here.
    Dialogs& dialogs() override { std::abort(); }
    // The work finishes on the calling thread before this returns, so there is nothing to wait
    // for.
    Status run_blocking(std::function<void()> work) override {
        work();
        return {};
    }
    Status restart() override { std::abort(); }
    Status restart_into(const fs::path&) override { std::abort(); }
    // main writes de.po below this folder, so the two paths must change together.
    Result<fs::path> resource_dir() override { return root_ / "res"; }
    Result<fs::path> data_dir() override { return root_ / "data"; }
    Result<fs::path> config_dir() override { return root_ / "config"; }
    Result<fs::path> home_dir() override { return root_; }
    std::vector<std::string> preferred_locales() override { return {"de_DE.UTF-8"}; }

private:
    fs::path root_;
};

// About `bytes` of catalog: comments, fuzzy and plural entries, continuation
// lines and escapes among plain entries.
std::string make_catalog(std::size_t bytes) {
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // The size is tested only between entries, so the text ends with a whole entry, at or slightly
    // past `bytes`.
    for (std::size_t i = 0; po.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        // Remainder 0 puts a reference and a fuzzy flag before the plain entry below; 1 writes a
        // plural entry and skips the plain one. So 5 is fuzzy, 6 plural and 7 plain.
        switch (i % 5) {
            case 0: po += "#: src/x.py:" + n + "\n#, fuzzy\n"; break;
            case 1: po += "msgid \"%d song " + n + "\"\nmsgid_plural \"%d songs\"\nmsgstr[0] \"x\"\n\n"; continue;
            default: break;
        }
        // This opens with an empty msgid just as the header does; only the continuation lines tell
        // the two apart.
        po += "msgid \"\"\n\"Message number " + n + " with a \\\"quote\\\" \"\n\"and more text\\n\"\n";
        po += "msgstr \"Nachricht Nummer " + n + " mit \\\"Zitat\\\" und mehr Text \\t äöü\"\n\n";
    }
    return po;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    // The process id keeps simultaneous runs out of each other's folders.
    fs::path root = fs::temp_directory_path() / ("vondrel-bench-" + std::to_string(::getpid()));
    fs::path locale = root / "res/resources/app/vondrel/locale";
    if (!create_dir_all(locale)) return 1;
    std::string po = make_catalog(10 * 1024 * 1024);
    if (!write_file(locale / "de.po", po)) return 1;

    BenchShell shell(root);
    // App asks the shell for its folders during construction and keeps a reference to it, so the
    // shell must be built first and outlive it.
    App app(app_config(), shell);
    MessageTable table;
    Catalog catalog;
    // The best of a few runs: the machine may be busy with other work.
    double parse_s = 1e9, load_s = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        table = parse_po(po);
        parse_s = std::min(parse_s, seconds_since(start));
        start = std::chrono::steady_clock::now();
        // From the second run on, the measured time includes disposing of the previous catalog.
        catalog = load_catalog(app);
        load_s = std::min(load_s, seconds_since(start));
    }

    // These are decimal megabytes: 10 * 1024 * 1024 bytes is 10,485,760, printed as 10.5.
    std::printf("catalog: %.1f MB, %zu messages\n", static_cast<double>(po.size()) / 1e6,
                catalog.messages.size());
    std::printf("parse_po:     %.3f s (best of 5)\n", parse_s);
    std::printf("load_catalog: %.3f s (best of 5; goal: well under 1 s)\n", load_s);
    std::error_code ec;
    fs::remove_all(root, ec);
    // Speed does not affect the exit status; it is 0 only if the loader chose "de" and kept as
    // many messages as the direct parse.
    return (catalog.language == "de" && catalog.messages.size() == table.size()) ? 0 : 1;
}
