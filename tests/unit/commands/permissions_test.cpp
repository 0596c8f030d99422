#include <gtest/gtest.h>

#include <algorithm>

#include "commands/page_commands.hpp"
#include "commands/page_url.hpp"
#include "commands/permissions.hpp"

using namespace vondrel;

namespace {

const std::vector<std::string> kEditorCommands = {"change_songs_folder", "gpu_status", "language_changed",
                                                  "set_gpu"};

bool editor_may(const std::string& command) {
    return std::find(kEditorCommands.begin(), kEditorCommands.end(), command) != kEditorCommands.end();
}

bool allowed(const std::string& window, const std::string& origin, const std::string& command) {
    return check_permission(command_access(), window, origin, command).has_value();
}

std::vector<std::string> command_names() {
    std::vector<std::string> names;
    for (const auto& command : page_commands()) names.emplace_back(command.name);
    return names;
}

}  // namespace

TEST(Permissions, TheSetupPageMayCallAllElevenCommands) {
    ASSERT_EQ(command_names().size(), 11u);
    // Starting again and the logs folder belong to the setup page alone.
    for (const std::string command : {"open_logs_folder", "restart_app"}) {
        EXPECT_FALSE(editor_may(command)) << command;
        EXPECT_FALSE(allowed("main", "http://127.0.0.1:8000", command)) << command;
        EXPECT_FALSE(allowed("main", "http://127.0.0.1:8000/", command)) << command;
        EXPECT_FALSE(allowed("other", "vondrel://localhost", command)) << command;
    }
    for (const auto& command : command_names()) {
        EXPECT_TRUE(allowed("main", "vondrel://localhost", command)) << command;
    }
}

TEST(Permissions, TheEditorMayCallItsFourCommandsOnAnyPortAndPath) {
    const std::vector<std::string> editor_origins = {
        "http://127.0.0.1:5173",    "http://127.0.0.1:8000/",         "http://127.0.0.1",
        "http://127.0.0.1/",        "http://127.0.0.1:80",            "http://127.0.0.1:",
        "http://127.0.0.1:1/a/b?q=1#h", "http://127.0.0.1:65535",     "HTTP://127.0.0.1:5173",
    };
    for (const auto& origin : editor_origins) {
        for (const auto& command : command_names()) {
            EXPECT_EQ(allowed("main", origin, command), editor_may(command)) << origin << " " << command;
        }
    }
}

TEST(Permissions, EveryOtherOriginIsRefusedEveryCommand) {
    const std::vector<std::string> refused = {
        "",
        "null",
        "https://127.0.0.1:5173",
        "https://127.0.0.1",
        "http://localhost:5173",
        "http://localhost",
        "http://127.0.0.2:5173",
        "http://127.0.0.1.evil.com",
        "http://127.0.0.1.evil.com:5173",
        "http://127.0.0.1@evil.com",
        "http://127.0.0.1:5173@evil.com",
        "http://127.0.0.1:5173@evil.com:5173/",
        "http://evil.com/http://127.0.0.1:5173",
        "http://evil.com#@127.0.0.1",
        "http://evil.com?@127.0.0.1",
        "http://127.0.0.1\\@evil.com",
        "http://127.0.0.1:5173\\@evil.com",
        "http://127.0.0.1:99999",
        "http://127.0.0.1:-1",
        "http://127.0.0.1:5173x",
        "http://127.0.0.1 :5173",
        " http://127.0.0.1:5173",
        "http://127.0.0.1:5173 ",
        "http://127.0.0.1:5173\n",
        "http://127.0.0.1%2eevil.com",
        "http://[::1]:5173",
        "http://0x7f.0.0.1:5173",
        "http:127.0.0.1:5173",
        "http:/127.0.0.1:5173",
        "ws://127.0.0.1:5173",
        "file:///index.html",
        "vondrel://localhost/",
        "vondrel://localhost/index.html",
        "vondrel://localhost.evil.com",
        "VONDREL://LOCALHOST",
        "vondrel://127.0.0.1",
    };
    for (const auto& origin : refused) {
        for (const auto& command : command_names()) {
            EXPECT_FALSE(allowed("main", origin, command)) << "'" << origin << "' " << command;
        }
    }
}

TEST(Permissions, PagesInAnyOtherWindowAreRefused) {
    for (const std::string window : {"", "Main", "main ", "settings", "main2"}) {
        for (const std::string origin : {"vondrel://localhost", "http://127.0.0.1:5173"}) {
            for (const auto& command : command_names()) {
                EXPECT_FALSE(allowed(window, origin, command)) << window << " " << origin << " " << command;
            }
        }
    }
}

TEST(Permissions, NamesOutsideTheListAreRefusedAndTheTextNamesTheCommand) {
    for (const std::string command : {"Translations", "pick-folder", "eval", ""}) {
        EXPECT_FALSE(allowed("main", "vondrel://localhost", command)) << command;
    }
    auto refused = check_permission(command_access(), "main", "http://127.0.0.1:5173", "use_songs_folder");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("use_songs_folder"), std::string::npos) << refused.error();
}

TEST(Permissions, ADenyEntryOfAMatchingGrantWins) {
    CommandAccess access = command_access();
    access.grants[1].permissions.push_back("deny-gpu-status");
    EXPECT_FALSE(check_permission(access, "main", "http://127.0.0.1:5173", "gpu_status"));
    EXPECT_TRUE(check_permission(access, "main", "http://127.0.0.1:5173", "set_gpu"));
    // The deny entry sits in the editor's grant only: the setup page keeps it.
    EXPECT_TRUE(check_permission(access, "main", "vondrel://localhost", "gpu_status"));
}

TEST(RemotePattern, APatternWithoutAPortMatchesOnlyTheDefaultPort) {
    EXPECT_TRUE(matches_remote_pattern("http://127.0.0.1", "http://127.0.0.1/x"));
    EXPECT_TRUE(matches_remote_pattern("http://127.0.0.1", "http://127.0.0.1:80/x"));
    EXPECT_FALSE(matches_remote_pattern("http://127.0.0.1", "http://127.0.0.1:8080/x"));
    EXPECT_TRUE(matches_remote_pattern("http://127.0.0.1:8080", "http://127.0.0.1:8080"));
    EXPECT_FALSE(matches_remote_pattern("http://127.0.0.1:8080", "http://127.0.0.1:8081"));
}

TEST(RemotePattern, PatternsOfAnotherFormMatchNothing) {
    for (const std::string pattern : {"", "*", "http://*", "127.0.0.1:*", "http://127.0.0.1:*/admin/*",
                                      "http://u@127.0.0.1:*", "http://127.0.0.1:5*"}) {
        EXPECT_FALSE(matches_remote_pattern(pattern, "http://127.0.0.1:5173/admin/x")) << pattern;
    }
}

TEST(PageUrl, ReadsTheHostAfterTheLastAt) {
    auto url = parse_page_url("http://a:b@c@Example.COM:8080/p?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "http");
    EXPECT_EQ(url->userinfo, "a:b@c");
    EXPECT_EQ(url->host, "example.com");
    EXPECT_EQ(url->port, 8080);
    EXPECT_EQ(url->rest, "/p?q#f");
}

TEST(PageUrl, ReadsBracketedHostsAndEmptyPorts) {
    auto v6 = parse_page_url("http://[::1]:9/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "[::1]");
    EXPECT_EQ(v6->port, 9);
    auto empty_port = parse_page_url("http://127.0.0.1:");
    ASSERT_TRUE(empty_port);
    EXPECT_FALSE(empty_port->port);
}

TEST(PageUrl, RefusesWhatItCannotReadWithCertainty) {
    for (const std::string text : {"", "null", "http://", "http://:80", "http://@:80", "http://a b",
                                   "http://[::1", "http://[::1]x", "http://h:65536", "http://h:1:2", "1http://h",
                                   "http://h\\x", "http://h\t", "http://é.com"}) {
        EXPECT_FALSE(parse_page_url(text)) << text;
    }
}
