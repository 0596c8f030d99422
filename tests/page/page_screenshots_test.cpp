// Screenshots of the page's main states, written under the build folder's
// screenshots/ for review.
#include "german_catalog.hpp"
#include "page_fixture.hpp"

#include <filesystem>

namespace page_test {
namespace {

// Puts the page into its main states, checks a few texts or visible parts so that the picture
// shows the intended state, and saves a PNG of each. Tests load the page with the command answers
// they need, draw one or more progress answers, then call save(). Narrow-window tests resize the
// view before drawing and also check that nothing overflows sideways. The view is not owned by the
// fixture, so its size is put back after each test.
constexpr long long kPython = 33'554'432;

class ScreenshotTest : public PageTest {
protected:
  // Runs even when a test stops early, so a narrow window does not carry over into the next test's
  // picture.
  void TearDown() override { page.resize(880, 720); }

  void save(const std::string& name) {
    page.pump(700);  // let the bar's width transition finish
    const std::string path = std::string(VONDREL_PAGE_SCREENSHOT_DIR) + "/" + name;
    page.screenshot(path);
    // The assertion leaves save() before file_size, which throws when the file is missing. It ends
    // only this helper, not the calling test.
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 10'000u) << path;
  }

  // A first setup well into its downloads, drawn with a measured speed.
  void download_midway() {
    json p = progress();
    p["setup"] = true;
    p["step"] = "download";
    p["elapsed_ms"] = 48'000;
    p["step_ms"] = 41'000;
    p["took_ms"] = {{"check", 900}, {"python", 6100}};
    p["python"] = download("cpython-3.12.12-linux-x86_64-gnu (download)", kPython, true);
    p["downloads"] = {download("torch", 887'095'296), download("numpy", 16'567'500, true),
                      download("scipy", 40'000'000), download("nvidia-cublas-cu12", 410'000'000),
                      download("librosa", 2'000'000, true), download("soundfile", 1'500'000)};
    // Nine polls at 250 ms span 2 s, enough for a speed to be shown. The counter gains 8 × 1.4 =
    // 11.2 MB in that time, which makes 5.6 MB/s.
    for (int k = 0; k <= 8; ++k) {
      p["received"] = kPython + 380'000'000LL + k * 1'400'000LL;
      show(p);
    }
  }
};

TEST_F(ScreenshotTest, FirstSetupMidDownload) {
  load();
  download_midway();
  // Python's bytes are left out: 380 + 11.2 gives 391 MB of the 1,357 MB the six downloads add up
  // to. The remaining 966 MB at 5.6 MB/s take about 172 s, rounded to 3 minutes.
  EXPECT_EQ(text("stats"), "391 MB of 1,357 MB · 2 of 6 downloads · 5.6 MB/s · about 3 minutes left · 0:48 elapsed");
  save("page-first-setup.png");
}

TEST_F(ScreenshotTest, ChooserOpen) {
  load("T.answers.folder_prompt = " + ok("/home/ada/vondrel") + ";");
  json p = progress();
  p["setup"] = true;
  p["step"] = "python";
  p["elapsed_ms"] = 2100;
  p["step_ms"] = 1300;
  p["took_ms"] = {{"check", 800}};
  p["python"] = download("cpython-3.12.12-linux-x86_64-gnu (download)", kPython);
  // The prompt's answer is a path, and the chooser opens with it while the Python download is
  // still running.
  show(p);
  EXPECT_TRUE(shown("chooser"));
  save("page-chooser.png");
}

TEST_F(ScreenshotTest, ChooserRefusedFolderOnANarrowWindow) {
  load("T.answers.use_songs_folder = " + fail("Can't use /media/ada/READONLY-DISK/music/vondrel: Read-only file system") + ";");
  page.resize(440, 760);
  // Opens the question directly with the path that the prepared answer will refuse; the click
  // below then triggers that refusal.
  js("askForSongsFolder('/media/ada/READONLY-DISK/music/vondrel')");
  js("document.getElementById('use').click()");
  // Drawn after the refusal, so the picture holds both the error and a running download, and the
  // error has to survive nine redraws.
  download_midway();
  EXPECT_TRUE(shown("folder-error"));
  // At most 392 px, which leaves 48 px of the 440 px window free beside the content.
  EXPECT_LE(js("document.querySelector('main').getBoundingClientRect().width").get<double>(), 440 - 48);
  EXPECT_EQ(js("document.documentElement.scrollWidth <= innerWidth"), true) << "nothing sticks out sideways";
  save("page-chooser-narrow.png");
}

TEST_F(ScreenshotTest, Failure) {
  load();
  json p = progress();
  p["setup"] = true;
  p["step"] = "download";
  p["elapsed_ms"] = 9000;
  p["step_ms"] = 2000;
  p["took_ms"] = {{"check", 700}};
  p["downloads"] = {download("torch", 887'095'296)};
  show(p);
  // The error is added to a state already on screen, so the page has to switch from the running
  // download to the failure view.
  p["error"] =
      "Setting up the audio engine failed:\n"
      "  × No solution found when resolving dependencies:\n"
      "  ╰─▶ Because torch==9.9 has no wheels with a matching platform tag (e.g. `manylinux_2_35_x86_64`),\n"
      "      we can conclude that torch==9.9 cannot be used.\n"
      "\n"
      "Details are in /home/ada/.local/share/vondrel/logs/setup.log";
  show(p);
  EXPECT_TRUE(shown("error"));
  save("page-failure.png");
}

// A first setup that lost the network, with the hint above uv's lines.
json network_failure() {
  // hint stays null from progress(); each caller adds its own, in the language of its test.
  json p = progress();
  p["setup"] = true;
  p["step"] = "download";
  p["elapsed_ms"] = 31'000;
  p["step_ms"] = 24'000;
  p["took_ms"] = {{"check", 700}, {"python", 6300}};
  p["python"] = download("cpython-3.12.12-linux-x86_64-gnu (download)", kPython, true);
  p["downloads"] = {download("torch", 887'095'296)};
  p["error"] =
      "Setting up the audio engine failed:\n\n"
      "Downloading torch (846.0MiB)\n"
      "error: Failed to download `torch==2.5.1`\n"
      "  Caused by: Failed to fetch: `https://files.pythonhosted.org/packages/5c/35/torch-2.5.1-cp312-cp312-manylinux1_x86_64.whl`\n"
      "  Caused by: Request failed after 3 retries\n"
      "  Caused by: error sending request for url (https://files.pythonhosted.org/packages/5c/35/torch-2.5.1-cp312-cp312-manylinux1_x86_64.whl)\n"
      "  Caused by: client error (Connect)\n"
      "  Caused by: dns error: failed to lookup address information: Temporary failure in name resolution\n"
      "  Caused by: failed to lookup address information: Temporary failure in name resolution";
  return p;
}

TEST_F(ScreenshotTest, FailureWithAHintAndTheWaysOut) {
  load();
  json p = network_failure();
  p["hint"] = "vondrel couldn't reach the download server: check that this computer is online, then try again.";
  show(p);
  EXPECT_TRUE(shown("hint"));
  EXPECT_TRUE(shown("retry"));
  save("page-failure-hint.png");
}

TEST_F(ScreenshotTest, FailureInGermanOnANarrowWindow) {
  // The logs folder is set to fail as well, so that the click below adds a second long message to
  // the narrow layout.
  load("T.answers.translations = " + ok(german()) + "; T.answers.open_logs_folder = " +
       fail("/home/ada/.local/share/com.quorlane.vondrel/logs konnte nicht geöffnet werden: No such file or directory") + ";");
  page.resize(520, 760);
  json p = network_failure();
  // Swaps only the opening sentence and keeps the tool's own lines in English. The cut is made by
  // length alone, so the literal must equal the start of network_failure()'s error, both newlines
  // included; otherwise the text is cut in the wrong place.
  p["error"] = "Die Einrichtung der Audio-Engine ist fehlgeschlagen:\n\n" +
               p["error"].get<std::string>().substr(std::string("Setting up the audio engine failed:\n\n").size());
  p["hint"] = "vondrel konnte den Download-Server nicht erreichen: Prüfe, ob dieser Computer online ist, und versuche es dann erneut.";
  show(p);
  js("document.getElementById('open-logs').click()");
  page.advance(0);
  // The button's error stands together with the hint and the long unbroken links, the hardest
  // content here to fit into 520 px.
  EXPECT_TRUE(shown("action-error"));
  EXPECT_EQ(js("document.documentElement.scrollWidth <= innerWidth"), true) << "nothing sticks out sideways";
  save("page-failure-german-narrow.png");
}

TEST_F(ScreenshotTest, EngineStoppedUnderTheEditor) {
  load();
  // setup stays null: the engine fails after almost an hour in its step, 3,590,000 ms, with
  // nothing being installed.
  json p = progress();
  p["step"] = "engine";
  p["elapsed_ms"] = 3'600'000;
  p["step_ms"] = 3'590'000;
  p["took_ms"] = {{"check", 1900}};
  p["error"] =
      "The audio engine stopped unexpectedly.\n\n"
      "INFO:     127.0.0.1:51234 - \"GET /api/projects HTTP/1.1\" 200 OK\n"
      "INFO:     127.0.0.1:51240 - \"POST /api/separate HTTP/1.1\" 202 Accepted\n"
      "Traceback (most recent call last):\n"
      "  File \"/usr/lib/vondrel/resources/app/vondrel/separate.py\", line 88, in run\n"
      "    model = load_model(name)\n"
      "MemoryError\n\n"
      "Details are in /home/ada/.local/share/com.quorlane.vondrel/logs/server.log";
  show(p);
  EXPECT_EQ(text("status"), "Something went wrong");
  EXPECT_FALSE(shown("hint"));
  save("page-engine-stopped.png");
}

TEST_F(ScreenshotTest, FirstSetupOnALowDisk) {
  load();
  json p = progress();
  p["setup"] = true;
  p["step"] = "download";
  p["elapsed_ms"] = 12'000;
  p["step_ms"] = 5'000;
  p["took_ms"] = {{"check", 900}, {"python", 6100}};
  p["python"] = download("cpython-3.12.12-linux-x86_64-gnu (download)", kPython, true);
  p["downloads"] = {download("torch", 887'095'296), download("numpy", 16'567'500, true),
                    download("scipy", 40'000'000)};
  p["received"] = kPython + 60'000'000LL;
  // The total counts Python too: 33.6 + 887.1 + 16.6 + 40 MB, about 977 MB. The 2,100 MB free is
  // more than that but less than three times as much.
  p["low_space"] = {{"free", 2'100'000'000LL}, {"total", kPython + 887'095'296LL + 16'567'500LL + 40'000'000LL}};
  show(p);
  // Only the free figure is looked for, grouped as 2,100; the whole note is printed if it is
  // missing.
  EXPECT_NE(text("note").find("2,100 MB"), std::string::npos) << text("note");
  save("page-low-space.png");
}

TEST_F(ScreenshotTest, German) {
  load("T.answers.translations = " + ok(german()) + ";");
  download_midway();
  EXPECT_EQ(text("status"), "Audio-Engine wird eingerichtet");
  save("page-german.png");
}

TEST_F(ScreenshotTest, NormalLaunchWaitingForTheEngine) {
  load();
  json p = progress();
  p["step"] = "engine";
  p["elapsed_ms"] = 12'400;
  // 9,300 ms in the step is past the 8 s after which the note appears.
  p["step_ms"] = 9'300;
  p["took_ms"] = {{"check", 3100}};
  show(p);
  EXPECT_EQ(text("note"), "Still starting, hang on…");
  save("page-normal-launch.png");
}

TEST_F(ScreenshotTest, GraphicsCardSetup) {
  load();
  json p = progress();
  p["setup"] = false;
  p["gpu"] = true;
  p["step"] = "download";
  p["elapsed_ms"] = 95'000;
  p["step_ms"] = 90'000;
  p["took_ms"] = {{"check", 5000}};
  p["downloads"] = {download("nvidia-cudnn-cu12", 664'000'000), download("nvidia-cublas-cu12", 410'000'000),
                    download("torch", 887'095'296), download("nvidia-cusparse-cu12", 207'000'000),
                    download("nvidia-nccl-cu12", 188'000'000, true)};
  // There is no Python entry here, so the whole counter belongs to the downloads: 1,250 of about
  // 2,356 MB. A single poll gives no speed, so the picture has none.
  p["received"] = 1'250'000'000;
  show(p);
  save("page-gpu.png");
}

}  // namespace
}  // namespace page_test
