// The question reaches the setup page as a call with one JSON string literal:
// whatever the folder is called, the page gets it as data and never runs any
// of it as code.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "support/start_world.hpp"

using namespace vondrel;
using namespace vondrel::test;
namespace fs = std::filesystem;

namespace {

// The script evaluated for a user whose home folder is `home`.
std::string script_for_home(const std::string& home) {
    StartWorld w;
    w.install_uv();
    w.shell.home = fs::path(home);
    w.start_async();
    EXPECT_TRUE(w.wait_for_question());
    w.withdraw_question();
    EXPECT_TRUE(w.start_result().has_value());
    EXPECT_TRUE(w.wait_for_setup_log());
    std::lock_guard lock(w.shell.main->mutex);
    EXPECT_EQ(w.shell.main->scripts.size(), 1u);
    return w.shell.main->scripts.empty() ? std::string() : w.shell.main->scripts.front();
}

}  // namespace

TEST(AskForSongsFolder, TheFolderIsOneStringLiteralWhateverItsName) {
    const std::string names[] = {
        "/home/plain",
        "/home/o\"brien",
        "/home/back\\slash\\",
        "/home/x\");alert(1);(\"",
        "/home/</script><script>alert(1)</script>",
        "/home/line\xE2\x80\xA8separator and paragraph\xE2\x80\xA9separator",
        "/home/new\nline\ttab\rreturn\x01\x1f",
        "/home/J\xC3\xBCrgen M\xC3\xBCller \xE9\x9F\xB3\xE6\xA5\xBD \xF0\x9F\x8E\xB5",
        "/home/${`template`}'single'",
    };
    for (const auto& home : names) {
        SCOPED_TRACE(nlohmann::json(home).dump());
        const std::string folder = (fs::path(home) / "vondrel").string();
        const std::string script = script_for_home(home);

        const std::string head = "askForSongsFolder(";
        ASSERT_TRUE(script.starts_with(head) && script.ends_with(")")) << script;
        const std::string literal = script.substr(head.size(), script.size() - head.size() - 1);
        ASSERT_TRUE(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') << literal;

        auto decoded = nlohmann::json::parse(literal, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(decoded.is_string()) << literal;
        EXPECT_EQ(decoded.get<std::string>(), folder);

        // Printable ASCII only: no raw line or paragraph separator, no control
        // character, nothing outside the literal.
        for (unsigned char c : literal) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "raw byte " << int(c) << " in " << literal;
        }
    }
}

// A home folder whose name is not UTF-8 still gives a valid literal; the page
// gets the name with the broken bytes replaced.
TEST(AskForSongsFolder, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string home = "/home/caf\xE9 \xFF\xFE";
    const std::string script = script_for_home(home);
    ASSERT_TRUE(script.starts_with("askForSongsFolder(\"") && script.ends_with("\")")) << script;
    auto decoded = nlohmann::json::parse(script.substr(18, script.size() - 19), nullptr, false);
    ASSERT_TRUE(decoded.is_string());
    EXPECT_EQ(decoded.get<std::string>(), utf8_lossy(home + "/vondrel"));
    for (unsigned char c : script) EXPECT_LT(c, 0x80);
}
