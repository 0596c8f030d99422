// Native dialogs under a real GTK main loop: every request answers exactly
// once, whatever ends its dialog. The main thread runs the event loop; the
// tests run on a thread of their own, as the shell's callers do.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "shell/gtk_dialogs.hpp"
#include "shell/main_thread.hpp"
#include "support/temp_dir.hpp"
#include "run_beside_main_loop.hpp"

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

GtkWindow* parent_window = nullptr;  // main thread only

// Runs `ask` on a thread of its own; the answer, or nothing after a while.
template <class T>
class Pending {
public:
    explicit Pending(std::function<T()> ask) {
        auto promise = std::make_shared<std::promise<T>>();
        future_ = promise->get_future();
        std::thread([promise, ask = std::move(ask)] { promise->set_value(ask()); }).detach();
    }
    // A request that never answers leaves its thread blocked: the test
    // process then ends on its failure at once instead of hanging.
    T get() {
        if (future_.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the dialog request never answered";
            std::fflush(stdout);
            std::_Exit(1);
        }
        return future_.get();
    }
    bool answered_within(std::chrono::milliseconds time) {
        return future_.wait_for(time) == std::future_status::ready;
    }

private:
    std::future<T> future_;
};

// The visible toplevel that `is` picks, once it is on screen.
template <class Pred>
GtkWidget* wait_for_window(Pred is) {
    for (int i = 0; i < 400; ++i) {
        GtkWidget* found = run_on_main([&]() -> GtkWidget* {
            GList* all = gtk_window_list_toplevels();
            GtkWidget* hit = nullptr;
            for (GList* l = all; l; l = l->next) {
                auto* w = GTK_WIDGET(l->data);
                if (gtk_widget_get_visible(w) && is(w)) hit = w;
            }
            g_list_free(all);
            return hit;
        });
        if (found) return found;
        std::this_thread::sleep_for(25ms);
    }
    return nullptr;
}

GtkWidget* wait_for_message() { return wait_for_window([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }); }
GtkWidget* wait_for_chooser() {
    return wait_for_window([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

MessageBox question() {
    MessageBox box;
    box.title = "Switch?";
    box.message = "Switch the folder?";
    box.buttons = {"Switch", "Cancel"};
    return box;
}

struct DialogsTest : ::testing::Test {
    // Answers at once: these tests are about how a request ends.
    std::unique_ptr<GtkDialogs> dialogs = std::make_unique<GtkDialogs>([] { return parent_window; }, 0ms);
    ~DialogsTest() override {
        run_on_main([&] {
            dialogs->close_all();
            dialogs.reset();
        });
    }
    Pending<std::optional<int>> ask() {
        return Pending<std::optional<int>>([this] { return dialogs->message(question()); });
    }
};

}  // namespace

TEST_F(DialogsTest, AButtonOrClosingTheDialogAnswersOnce) {
    const std::pair<int, std::optional<int>> cases[] = {
        {1, 1}, {0, 0}, {GTK_RESPONSE_DELETE_EVENT, std::nullopt}};
    for (auto [response, expected] : cases) {
        auto answer = ask();
        GtkWidget* dialog = wait_for_message();
        ASSERT_NE(dialog, nullptr);
        run_on_main([&] { gtk_dialog_response(GTK_DIALOG(dialog), response); });
        EXPECT_EQ(answer.get(), expected) << response;
    }
}

TEST_F(DialogsTest, ADialogDestroyedWithoutAResponseAnswersNothing) {
    auto answer = ask();
    GtkWidget* dialog = wait_for_message();
    ASSERT_NE(dialog, nullptr);
    run_on_main([&] { gtk_widget_destroy(dialog); });
    EXPECT_EQ(answer.get(), std::nullopt);
}

TEST_F(DialogsTest, ADialogWhoseWindowGoesAwayAnswersNothing) {
    run_on_main([] {
        parent_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_widget_show(GTK_WIDGET(parent_window));
    });
    auto answer = ask();
    ASSERT_NE(wait_for_message(), nullptr);
    run_on_main([] {
        gtk_widget_destroy(GTK_WIDGET(parent_window));
        parent_window = nullptr;
    });
    EXPECT_EQ(answer.get(), std::nullopt);
}

TEST_F(DialogsTest, ClosingAllAnswersEveryRequestAndLaterOnesAtOnce) {
    auto message = ask();
    ASSERT_NE(wait_for_message(), nullptr);
    test::TempDir start;
    Pending<std::optional<FolderChoice>> folder(
        [&] { return dialogs->pick_folder("Choose", start.path()); });
    ASSERT_NE(wait_for_chooser(), nullptr);
    // While the main thread is busy, the closing is queued and then one more
    // request arrives: it is closed before its dialog is ever shown.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    post_to_main([released] { released.wait(); });
    post_to_main([&] { dialogs->close_all(); });
    auto unseen = ask();
    std::this_thread::sleep_for(200ms);  // the request is registered and posted
    release.set_value();

    EXPECT_EQ(message.get(), std::nullopt);
    EXPECT_EQ(folder.get(), std::nullopt);
    EXPECT_EQ(unseen.get(), std::nullopt);
    auto late = ask();
    EXPECT_TRUE(late.answered_within(5s));
    EXPECT_EQ(late.get(), std::nullopt);
    run_on_main([] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    });
    EXPECT_EQ(wait_for_window([](GtkWidget* w) { return GTK_IS_DIALOG(w); }), nullptr) << "a dialog stayed on screen";
}

namespace {

// A key pressed and released in `dialog`, as the keyboard delivers it (main
// thread).
void press(GtkWidget* dialog, guint keyval) {
    GdkDisplay* display = gtk_widget_get_display(dialog);
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

// Lets the main loop run for a while (a pressed button clicks a moment
// after the key).
void settle_main_loop() {
    for (int i = 0; i < 20; ++i) {
        run_on_main([] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        });
        std::this_thread::sleep_for(25ms);
    }
}

// Waits until `dialog` is on screen (mapped), then past its settling time.
void wait_until_settled(GtkWidget* dialog, std::chrono::milliseconds settle) {
    for (int i = 0; i < 400 && !run_on_main([&] { return gtk_widget_get_mapped(dialog) != 0; }); ++i) {
        std::this_thread::sleep_for(25ms);
    }
    std::this_thread::sleep_for(settle + 200ms);
}

bool still_open(GtkWidget** dialog) {
    return run_on_main([&] { return *dialog != nullptr && gtk_widget_get_visible(*dialog); });
}

}  // namespace

// A key meant for the editor must not answer a confirmation that appeared
// under it: Return and space do nothing (no default button, nothing
// focused), Escape cancels; a click in its first half second is ignored.
TEST(ConfirmationKeys, ReturnAndSpaceNeverAnswerEscapeCancels) {
    GtkDialogs dialogs([] { return parent_window; });
    for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter, GDK_KEY_space}) {
        Pending<std::optional<int>> answer([&] { return dialogs.message(question()); });
        GtkWidget* dialog = wait_for_message();
        ASSERT_NE(dialog, nullptr);
        run_on_main([&] { g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog)); });
        wait_until_settled(dialog, GtkDialogs::kSettle);
        EXPECT_EQ(run_on_main([&] { return gtk_window_get_focus(GTK_WINDOW(dialog)); }), nullptr)
            << "a button has the focus";
        run_on_main([&] { press(dialog, key); });
        settle_main_loop();
        EXPECT_TRUE(still_open(&dialog)) << gdk_keyval_name(key) << " answered the dialog";
        run_on_main([&] {
            if (dialog) press(dialog, GDK_KEY_Escape);
        });
        EXPECT_EQ(answer.get(), std::nullopt) << "Escape after " << gdk_keyval_name(key);
        run_on_main([&] {
            if (dialog) g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
        });
    }
    run_on_main([&] { dialogs.close_all(); });
}

// A message that only tells (one button, as a failure's "OK") closes on
// Return once settled; a Return in its first half second does not close it
// before it could be read.
TEST(ConfirmationKeys, ReturnClosesAMessageWithOneButtonOnceSettled) {
    MessageBox box;
    box.kind = MessageBox::Kind::Error;
    box.message = "Couldn't download song.wav: the disk is full";
    box.buttons = {"OK"};
    // A settling time long enough that the first Return surely falls within
    // it, then one that is over at once: no test here depends on the clock.
    for (auto [settle, closes] : {std::pair{1h, false}, std::pair{0h, true}}) {
        GtkDialogs dialogs([] { return parent_window; }, std::chrono::duration_cast<std::chrono::milliseconds>(settle));
        for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter}) {
            Pending<std::optional<int>> answer([&] { return dialogs.message(box); });
            GtkWidget* dialog = wait_for_message();
            ASSERT_NE(dialog, nullptr);
            run_on_main([&] { g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog)); });
            wait_until_settled(dialog, 0ms);
            run_on_main([&] { press(dialog, key); });
            settle_main_loop();
            EXPECT_EQ(still_open(&dialog), !closes) << gdk_keyval_name(key);
            if (!closes) {
                run_on_main([&] {
                    if (dialog) press(dialog, GDK_KEY_Escape);
                });
            }
            EXPECT_EQ(answer.get(), closes ? std::optional<int>(0) : std::nullopt) << gdk_keyval_name(key);
            settle_main_loop();
            EXPECT_FALSE(still_open(&dialog)) << gdk_keyval_name(key) << " left the message open";
            run_on_main([&] {
                if (dialog) g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
            });
        }
        run_on_main([&] { dialogs.close_all(); });
    }
}

TEST(ConfirmationKeys, AClickBeforeTheDialogSettledIsIgnoredALaterOneAnswers) {
    // Long enough that the early click surely falls within it; the later
    // click goes to a dialog that settles at once.
    for (auto [settle, expected_open] : {std::pair{1h, true}, std::pair{0h, false}}) {
        GtkDialogs dialogs([] { return parent_window; }, std::chrono::duration_cast<std::chrono::milliseconds>(settle));
        Pending<std::optional<int>> answer([&] { return dialogs.message(question()); });
        GtkWidget* dialog = wait_for_message();
        ASSERT_NE(dialog, nullptr);
        run_on_main([&] { g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog)); });
        wait_until_settled(dialog, 0ms);
        run_on_main([&] { gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0))); });
        settle_main_loop();
        EXPECT_EQ(still_open(&dialog), expected_open);
        if (expected_open) {
            run_on_main([&] { press(dialog, GDK_KEY_Escape); });
            EXPECT_EQ(answer.get(), std::nullopt);
        } else {
            EXPECT_EQ(answer.get(), std::optional<int>(0));
        }
        run_on_main([&] {
            if (dialog) g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
            dialogs.close_all();
        });
    }
}

int main(int argc, char** argv) {
    test::start_gtk(argc, argv);
    return test::run_tests_beside_main_loop();
}
