// Screenshots of the page's main states, written under the build folder's
// screenshots/ for review.
#include "german_catalog.hpp"
#include "page_fixture.hpp"

#include <filesystem>

namespace page_test {
namespace {

constexpr long long kPython = 33'554'432;

class ScreenshotTest : public PageTest {
protected:
  void TearDown() override { page.resize(880, 720); }

  void save(const std::string& name) {
    page.pump(700);  // let the bar's width transition finish
    const std::string path = std::string(VONDREL_PAGE_SCREENSHOT_DIR) + "/" + name;
    page.screenshot(path);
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
    for (int k = 0; k <= 8; ++k) {
      p["received"] = kPython + 380'000'000LL + k * 1'400'000LL;
      show(p);
    }
  }
};

TEST_F(ScreenshotTest, FirstSetupMidDownload) {
  load();
  download_midway();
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
  show(p);
  EXPECT_TRUE(shown("chooser"));
  save("page-chooser.png");
}

TEST_F(ScreenshotTest, ChooserRefusedFolderOnANarrowWindow) {
  load("T.answers.use_songs_folder = " + fail("Can't use /media/ada/READONLY-DISK/music/vondrel: Read-only file system") + ";");
  page.resize(440, 760);
  js("askForSongsFolder('/media/ada/READONLY-DISK/music/vondrel')");
  js("document.getElementById('use').click()");
  download_midway();
  EXPECT_TRUE(shown("folder-error"));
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
  p["received"] = 1'250'000'000;
  show(p);
  save("page-gpu.png");
}

}  // namespace
}  // namespace page_test
