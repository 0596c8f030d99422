/*
 * Checks how a folder picker's answer becomes a filesystem path. file_uri_path turns a local file
 * URI into a path and refuses other URIs, while folder_choice_path takes the plain path if there
 * is one and falls back on the URI.
 */
#include <gtest/gtest.h>

#include "commands/folder_choice.hpp"

using namespace vondrel;

TEST(FileUriPath, LocalFileUrisBecomePercentDecodedPaths) {
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    for (const auto& c : {
             Case{"file:///home/u/Songs", "/home/u/Songs"},
             Case{"file:///home/u/My%20Songs", "/home/u/My Songs"},
             Case{"file://localhost/srv/music", "/srv/music"},
             Case{"FILE://LocalHost/srv/music", "/srv/music"},
             Case{"file:/srv/music", "/srv/music"},
             Case{"file:///a%2Fb", "/a/b"},
             Case{"file:///a%2", "/a%2"},
             Case{"file:///a%zzb", "/a%zzb"},
             Case{"file:///a%C3%BCb", "/a\xC3\xBC" "b"},
             Case{"file:///a%FFb", "/a\xFF" "b"},
             Case{"file:///x?query#frag", "/x"},
             Case{"file://server/share", std::nullopt},
             Case{"file://127.0.0.1/x", std::nullopt},
             Case{"file://", std::nullopt},
             Case{"file://localhost", std::nullopt},
             Case{"file:relative", std::nullopt},
             Case{"file:///a%00b", std::nullopt},
             Case{"smb://server/share", std::nullopt},
             Case{"https://example.com/x", std::nullopt},
             Case{"/plain/path", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(file_uri_path(c.uri), c.path) << c.uri;
    }
}

TEST(FolderChoicePath, KeepsEveryByteAndPrefersTheLocalPath) {
    using std::filesystem::path;
    EXPECT_EQ(folder_choice_path({.path = "/a\xFF", .uri = "file:///b"}), path("/a\xFF"));
    EXPECT_EQ(folder_choice_path({.path = std::nullopt, .uri = "file:///a%FF"}), path("/a\xFF"));
    EXPECT_EQ(folder_choice_path({.path = std::nullopt, .uri = "trash:///x"}), std::nullopt);
    EXPECT_EQ(folder_choice_path({}), std::nullopt);
}
