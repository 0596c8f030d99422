// The plain-language hint over uv failure transcripts and the shell's own
// failure texts.
#include <gtest/gtest.h>

#include <sstream>

#include "app/app.hpp"
#include "bootstrap/failure_hint.hpp"
#include "bootstrap/progress.hpp"
#include "bootstrap/uv_lines.hpp"
#include "core/files.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

const fs::path kTranscripts = fs::path(VONDREL_FIXTURES_DIR) / "uv-transcripts";
const fs::path kDataDir = "/home/ada/.local/share/com.quorlane.vondrel";

// The failure text a failed sync ends start-up with: its heading and the
// last lines of uv's output.
std::string sync_failure(const std::string& transcript) {
    auto text = read_file(kTranscripts / transcript);
    EXPECT_TRUE(text) << transcript;
    SetupLog log;
    std::istringstream lines(text.value_or(""));
    for (std::string line; std::getline(lines, line);) log.append(line);
    return "Setting up the audio engine failed:\n\n" + log.tail(12);
}

std::string name_of(std::optional<FailureCause> cause) {
    if (!cause) return "none";
    switch (*cause) {
        case FailureCause::no_network: return "no_network";
        case FailureCause::disk_full: return "disk_full";
        case FailureCause::proxy_or_certificate: return "proxy_or_certificate";
        case FailureCause::data_folder_denied: return "data_folder_denied";
    }
    return "?";
}

}  // namespace

TEST(FailureHint, RecognisesTheCommonCausesInUvTranscripts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"dns-error.txt", "no_network"},
        {"failure.txt", "no_network"},  // uv's boxed format, a phrase wrapped over two lines
        {"connection-refused.txt", "no_network"},
        {"connection-reset.txt", "no_network"},
        {"timed-out.txt", "no_network"},
        {"certificate.txt", "proxy_or_certificate"},
        {"proxy.txt", "proxy_or_certificate"},
        {"disk-full.txt", "disk_full"},
        {"quota.txt", "disk_full"},
        {"permission-denied.txt", "data_folder_denied"},
        {"permission-denied-wrapped.txt", "data_folder_denied"},  // the folder's path cut by the wrap
        {"permission-denied-elsewhere.txt", "none"},
        {"no-solution.txt", "none"},
        {"hash-mismatch.txt", "none"},
        {"first-setup.txt", "none"},
    };
    for (const auto& [transcript, want] : cases) {
        EXPECT_EQ(name_of(failure_cause(sync_failure(transcript), kDataDir)), want) << transcript;
    }
}

TEST(FailureHint, ReadsTheShellsOwnFailureTexts) {
    const std::string details = "\n\nDetails are in " + (kDataDir / "logs" / "server.log").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Couldn't create " + kDataDir.string() + ": Permission denied", "data_folder_denied"},
        {"Couldn't create " + (kDataDir / "logs").string() + ": Read-only file system", "data_folder_denied"},
        {"Couldn't create /home/ada/vondrel: Permission denied", "none"},  // the songs folder
        {"Couldn't create " + kDataDir.string() + ": No space left on device", "disk_full"},
        {"The audio engine didn't start in time." + details, "none"},
        // A refusal elsewhere is not made the data folder's by the pointer to its log.
        {"The audio engine stopped unexpectedly.\n\nPermissionError: [Errno 13] Permission denied: "
         "'/home/ada/vondrel/song.mp3'" + details,
         "none"},
        {"The audio engine stopped unexpectedly.\n\nOSError: [Errno 28] No space left on device" + details,
         "disk_full"},
        {"", "none"},
    };
    for (const auto& [failure, want] : cases) {
        EXPECT_EQ(name_of(failure_cause(failure, kDataDir)), want) << failure;
    }
    // Without a known data folder no refusal is pinned on it.
    EXPECT_EQ(name_of(failure_cause("Couldn't create /x: Permission denied", fs::path())), "none");
    EXPECT_EQ(name_of(failure_cause("Couldn't create /x: Permission denied", fs::path("/"))), "none");
}

TEST(FailureHint, TheStoredFailureCarriesItsTranslatedHint) {
    test::TempDir tmp;
    test::FakeShell shell;
    shell.data = tmp.path() / "data";
    App app{app_config(), shell};
    const fs::path data_dir = tmp.path() / "data" / "com.quorlane.vondrel";

    set_progress_error(app, "Couldn't create " + data_dir.string() + ": Permission denied");
    auto json = app.startup.with([](const Progress& p) { return p.to_json(); });
    EXPECT_EQ(json["hint"], "vondrel isn't allowed to write to its data folder " + data_dir.string() +
                                ": check who owns it and its permissions, then try again.");

    // An engine that ran already: its own time-outs say nothing about the
    // downloads, a full disk does.
    EXPECT_FALSE(failure_hint(app, "The audio engine stopped unexpectedly.\n\nTimeoutError: timed out",
                              HintScope::running_engine));
    EXPECT_EQ(failure_hint(app, "OSError: [Errno 28] No space left on device", HintScope::running_engine),
              "The disk is full: free some space on the disk that holds " + data_dir.string() +
                  ", then try again.");

    // A later failure with no known cause takes the hint away.
    set_progress_error(app, "No main window");
    json = app.startup.with([](const Progress& p) { return p.to_json(); });
    EXPECT_EQ(json["error"], "No main window");
    EXPECT_TRUE(json["hint"].is_null());
}
