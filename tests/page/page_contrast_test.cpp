// The page under high contrast: GTK's HighContrast theme reaches the page as
// prefers-contrast: more, and the edges that tell controls apart stand out
// from what surrounds them by at least 3:1, the texts by at least 7:1.
#include "page_fixture.hpp"

namespace page_test {
namespace {

// Defines contrast(a, b) in the page: the contrast ratio of two CSS colours
// as getComputedStyle writes them (opaque).
const std::string kContrast = R"JS(
window.contrast = (a, b) => {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [lum(a), lum(b)].sort((m, n) => n - m);
  return Math.round(((x + 0.05) / (y + 0.05)) * 100) / 100;
};
window.style = (selector) => getComputedStyle(document.querySelector(selector));
true;
)JS";

class ContrastTest : public PageTest {
protected:
  void TearDown() override { page.set_high_contrast(false); }

  double ratio(const std::string& a, const std::string& b) {
    json v = js("contrast(" + a + ", " + b + ")");
    return v.is_number() ? v.get<double>() : 0;
  }

  // A first setup in its download step with the question open.
  void setup_with_question() {
    load("T.answers.folder_prompt = " + ok("/home/ada/vondrel") + ";");
    js(kContrast);
    json p = progress();
    p["setup"] = true;
    p["step"] = "download";
    p["python"] = download("cpython-3.12", 30'000'000, true);
    p["downloads"] = {download("torch", 800'000'000)};
    p["received"] = 230'000'000;
    show(p);
  }
};

// Under a dark high-contrast theme (HighContrastInverse) and a light one
// (HighContrast): WebKit reports both as prefers-color-scheme: light, so the
// shell names the theme's lightness on the root element, and the page's
// palette follows it, like the theme's window around the page.
TEST_F(ContrastTest, HighContrastLiftsEdgesRingsAndTrack) {
  page.set_high_contrast(true);
  for (const std::string lightness : {"dark", "light"}) {
    SCOPED_TRACE("a " + lightness + " high-contrast theme");
    setup_with_question();
    js("document.documentElement.dataset.gtkTheme = '" + lightness + "'; true");
    ASSERT_EQ(js("matchMedia('(prefers-contrast: more)').matches"), true)
        << "WebKit did not report GTK's high-contrast theme to the page";
    EXPECT_EQ(js("contrast(style('body').backgroundColor, 'rgb(0, 0, 0)') > 10"), lightness == "light")
        << "page background " << js("style('body').backgroundColor");

    const std::string page_bg = "style('body').backgroundColor";
    const std::string panel_bg = "style('#chooser').backgroundColor";
    struct Row {
      const char* what;
      std::string fore, back;
      double least;
    };
    const Row rows[] = {
        {"edge of a plain button", "style('#choose').borderTopColor", panel_bg, 3},
        {"edge of the primary button", "style('#use').borderTopColor", panel_bg, 3},
        {"edge of the panels", "style('#chooser').borderTopColor", page_bg, 3},
        {"progress track", "style('#progress').backgroundColor", page_bg, 3},
        {"bar on its track", "style('#bar').backgroundColor", "style('#progress').backgroundColor", 3},
        {"ring of a waiting step", "style('#steps li[data-step=install] .mark').borderRightColor", "style('#steps').backgroundColor", 3},
        {"ring of the active step", "style('#steps li.active .mark').borderRightColor", "style('#steps').backgroundColor", 3},
        {"mark of a finished step", "style('#steps li.done .mark').backgroundColor", "style('#steps').backgroundColor", 3},
        {"tick on a finished step", "getComputedStyle(document.querySelector('#steps li.done .mark'), '::after').color", "style('#steps li.done .mark').backgroundColor", 3},
        {"headline", "style('#status').color", page_bg, 7},
        {"muted text", "style('#stats').color", page_bg, 7},
        {"warning note", "(document.getElementById('note').classList.add('warning'), style('#note').color)", page_bg, 7},
        {"waiting step's label", "style('#steps li[data-step=install]').color", "style('#steps').backgroundColor", 7},
        {"folder path", "style('#folder').color", "style('#folder').backgroundColor", 7},
        {"plain button label", "style('#choose').color", "style('#choose').backgroundColor", 7},
        {"primary button label", "style('#use').color", "style('#use').backgroundColor", 7},
    };
    for (const auto& row : rows) {
      EXPECT_GE(ratio(row.fore, row.back), row.least) << row.what;
    }

    // The failure view's texts.
    json p = progress();
    p["error"] = "Couldn't start the audio engine";
    show(p);
    EXPECT_GE(ratio("style('#error').color", "style('#error').backgroundColor"), 7) << "failure text";
    EXPECT_GE(ratio("style('#error').borderTopColor", page_bg), 3) << "edge of the failure box";
    EXPECT_GE(ratio("style('#retry').borderTopColor", page_bg), 3) << "edge of Try again";
    EXPECT_GE(ratio("style('#retry').color", "style('#retry').backgroundColor"), 7) << "label of Try again";
  }
}

TEST_F(ContrastTest, TheOrdinaryThemeKeepsTheDarkDesign) {
  setup_with_question();
  EXPECT_EQ(js("matchMedia('(prefers-contrast: more)').matches"), false);
  EXPECT_EQ(js("style('body').backgroundColor"), "rgb(20, 21, 25)");
  EXPECT_EQ(js("style('#progress').backgroundColor"), "rgb(34, 38, 44)");
  // A light ordinary theme leaves the page's own dark design as it is.
  js("document.documentElement.dataset.gtkTheme = 'light'; true");
  EXPECT_EQ(js("style('body').backgroundColor"), "rgb(20, 21, 25)");
}

}  // namespace
}  // namespace page_test
