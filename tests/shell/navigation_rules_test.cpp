// Where the window goes for each kind of request, and the origins the rules
// compare. The end-to-end test drives the same cases through a real window.
#include <gtest/gtest.h>

#include <tuple>

#include "shell/editor_links.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/page_requests.hpp"

using namespace vondrel;

namespace {

// Scheme, host and port without a trailing slash, the form origin_of() answers, so the two can be
// compared as plain strings.
constexpr const char* kEditor = "http://127.0.0.1:4321";
// A page within that origin: the added slash makes it an address a window can show, where kEditor
// is what such an address is reduced to.
constexpr const char* kEditorPage = "http://127.0.0.1:4321/";
constexpr const char* kSetup = "vondrel://localhost/index.html";

}  // namespace

TEST(NavigationRules, OriginsCompareSchemeHostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:4321/a/b?c#d", kEditor},
        {"HTTP://127.0.0.1:4321", kEditor},
        {"http://user@127.0.0.1:4321/", kEditor},
        {"http://localhost:4321/", "http://localhost:4321"},
        {"https://Example.COM:443/x", "https://example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"mailto:someone@example.com", ""},
        {"about:blank", ""},
        {"not an address", ""},
    };
    for (auto [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

TEST(NavigationRules, OnlyTheAppsPagesLoadInTheWindow) {
    using V = NavigationVerdict;
    using K = NavigationKind;
    struct Row {
        const char* what;
        NavigationRequest request;
        V verdict;
    };
    // Builds a request made while the editor is shown, by default a link the user clicked. Fields
    // not set here, such as shell_requested, dropped and new_window, keep the defaults of
    // NavigationRequest until a row changes them.
    auto on_editor = [](std::string url, K kind = K::link, bool gesture = true) {
        NavigationRequest r;
        r.url = std::move(url);
        r.kind = kind;
        r.user_gesture = gesture;
        r.shown_url = kEditorPage;
        r.editor_origin = kEditor;
        r.page_scheme = "vondrel";
        return r;
    };
    // Takes the request by value, so `change` edits a copy and each row states just what differs
    // from the on_editor() request. `change` is auto because every lambda has a type of its own.
    auto with = [](NavigationRequest r, auto change) {
        change(r);
        return r;
    };
    // Several rows form pairs that differ in one fact. The setup page loads when shell_requested
    // is set and is ignored when the editor asks for it. The editor's own address loads as a link,
    // is ignored when dropped, and opens outside when it wants a new window. Going back to an
    // editor page loads from the editor, but is ignored while the setup page is shown.
    const Row rows[] = {
        {"the shell loads the setup page", with(on_editor(kSetup, K::other, false), [](auto& r) { r.shell_requested = true; }), V::load},
        {"the editor's own link", on_editor("http://127.0.0.1:4321/song/1"), V::load},
        {"back to the setup page", on_editor(kSetup, K::back_forward, false), V::ignore},
        {"back within the editor", on_editor("http://127.0.0.1:4321/a", K::back_forward, false), V::load},
        {"forward from the failure view to the editor it replaced",
         with(on_editor(kEditorPage, K::back_forward, false), [](auto& r) { r.shown_url = kSetup; }), V::ignore},
        {"the editor sends itself to the setup page", on_editor(kSetup, K::other, false), V::ignore},
        {"the setup page reloads", with(on_editor(kSetup, K::reload, false), [](auto& r) { r.shown_url = kSetup; }), V::load},
        {"mailto: link", on_editor("mailto:a@example.com"), V::open_outside},
        {"another site", on_editor("https://example.com/"), V::open_outside},
        {"the same host on another port", on_editor("http://127.0.0.1:9999/"), V::open_outside},
        {"a file: link", on_editor("file:///etc/passwd"), V::open_outside},
        {"a script's click handler", on_editor("https://example.com/", K::other, true), V::open_outside},
        {"a frame of another site", on_editor("https://example.com/embed", K::other, false), V::load},
        {"mailto: nobody asked for", on_editor("mailto:a@example.com", K::other, false), V::ignore},
        {"an empty frame", on_editor("about:blank", K::other, false), V::load},
        {"a frame of the page's own data", on_editor("data:text/html,<p>hi", K::other, true), V::load},
        {"javascript:", on_editor("javascript:alert(1)"), V::ignore},
        {"a dropped file", with(on_editor("file:///home/u/song.mp3", K::other, true), [](auto& r) { r.dropped = true; }), V::ignore},
        {"a dropped editor address", with(on_editor(kEditorPage, K::other, false), [](auto& r) { r.dropped = true; }), V::ignore},
        {"target=_blank elsewhere", with(on_editor("https://example.org/"), [](auto& r) { r.new_window = true; }), V::open_outside},
        {"a new window of the editor", with(on_editor("http://127.0.0.1:4321/help"), [](auto& r) { r.new_window = true; }), V::open_outside},
        {"a blank new window", with(on_editor("about:blank"), [](auto& r) { r.new_window = true; }), V::ignore},
        {"before the editor: a link out", with(on_editor("https://example.com/"), [](auto& r) { r.editor_origin.clear(); r.shown_url = kSetup; }), V::open_outside},
    };
    for (const auto& row : rows) EXPECT_EQ(decide_navigation(row.request), row.verdict) << row.what;

}

TEST(NavigationRules, TheShellsOwnPagesAreThoseOfTheSchemeItWasGiven) {
    using V = NavigationVerdict;
    // The setup page's own link to another of its pages, before the editor.
    auto link = [](std::string url, std::string page_scheme) {
        // editor_origin stays unset, so page_scheme is what tells the shell's own pages from
        // others here.
        NavigationRequest r;
        r.url = std::move(url);
        r.kind = NavigationKind::link;
        r.user_gesture = true;
        r.shown_url = kSetup;
        r.page_scheme = std::move(page_scheme);
        return r;
    };
    // The scheme of the page shown does not count: with "other" given, a vondrel: link opens
    // outside although a vondrel: page is in the window, and an other: link loads. An empty
    // page_scheme matches no address.
    const std::tuple<const char*, NavigationRequest, V> rows[] = {
        {"its own scheme", link("vondrel://localhost/about.html", "vondrel"), V::load},
        {"another program's scheme", link("vondrel://localhost/about.html", "other"), V::open_outside},
        {"the scheme it was given", link("other://localhost/about.html", "other"), V::load},
        {"no scheme given", link("vondrel://localhost/about.html", ""), V::open_outside},
    };
    for (const auto& [what, request, verdict] : rows) EXPECT_EQ(decide_navigation(request), verdict) << what;
}

// decide_window_page() gets the address and the editor's origin, without a gesture or a kind of
// request. It is stricter than decide_navigation(): about:blank and data: documents, which load
// there as frames, are ignored here.
TEST(NavigationRules, TheWindowsOwnPageIsTheAppsNeverAPageMadeDocument) {
    using V = NavigationVerdict;
    const std::tuple<const char*, const char*, V> rows[] = {
        {"the editor", "http://127.0.0.1:4321/x", V::load},
        {"the setup page", kSetup, V::load},
        {"another site", "https://example.com/", V::open_outside},
        {"the same host on another port", "http://127.0.0.1:9999/", V::open_outside},
        {"about:blank", "about:blank", V::ignore},
        {"about:srcdoc", "about:srcdoc", V::ignore},
        {"a data: document", "data:text/html,<p>hi", V::ignore},
        {"a blob: document", "blob:http://127.0.0.1:4321/0c6e-4d", V::ignore},
    };
    for (const auto& [what, url, verdict] : rows) EXPECT_EQ(decide_window_page(url, kEditor), verdict) << what;
}

// The type is compared without regard to case, up to the semicolon and without the space before
// it: "TEXT/HTML ;charset=utf-8" counts as text/html. It must match in full, since "text/htmlx" is
// refused, and an empty type is no page.
TEST(NavigationRules, OnlyHtmlCanBeTheWindowsPage) {
    const std::pair<const char*, bool> rows[] = {
        {"text/html", true},
        {"text/html; charset=utf-8", true},
        {"TEXT/HTML ;charset=utf-8", true},
        {"application/xhtml+xml", true},
        {"application/pdf", false},
        {"image/png", false},
        {"audio/wav", false},
        {"application/json", false},
        {"text/plain", false},
        {"text/htmlx", false},
        {"", false},
    };
    for (const auto& [type, page] : rows) EXPECT_EQ(is_page_type(type), page) << type;
}

// The arguments are the link, the page that reports it and the editor's origin. The first call
// meets both conditions, a file: link and a page of the editor; the calls after it each break one.
TEST(NavigationRules, OnlyTheEditorReportsFileLinks) {
    EXPECT_TRUE(opens_reported_file_link("file:///home/u/My%20Songs/a.txt", "http://127.0.0.1:4321/song/1", kEditor));
    EXPECT_FALSE(opens_reported_file_link("https://example.com/", "http://127.0.0.1:4321/", kEditor));
    EXPECT_FALSE(opens_reported_file_link("file:///etc/hosts", "http://127.0.0.1:9999/", kEditor));
    EXPECT_FALSE(opens_reported_file_link("file:///etc/hosts", kSetup, kEditor));
    // Without an editor origin no page can qualify, not even one at the address the editor has
    // elsewhere in these tests.
    EXPECT_FALSE(opens_reported_file_link("file:///etc/hosts", "http://127.0.0.1:4321/", ""));
}

// The page's origin has to equal the editor's, port included: 4322 is refused where 4321 is
// allowed. An empty editor origin allows no page.
TEST(PageRequests, NotificationsOnlyForTheEditorsOrigin) {
    EXPECT_TRUE(may_notify("http://127.0.0.1:4321/song", kEditor));
    EXPECT_FALSE(may_notify("http://127.0.0.1:4322/", kEditor));
    EXPECT_FALSE(may_notify("https://example.com/", kEditor));
    EXPECT_FALSE(may_notify(kSetup, kEditor));
    EXPECT_FALSE(may_notify("http://127.0.0.1:4321/", ""));
}
