// Reads a program's menu bar through the accessibility bus as a screen reader
// does, over and over until its standard input closes: `atspi_reader <pid>`.
// It keeps the objects of its previous reading and asks them again (a screen
// reader holds on to what it announced). Prints "found" once it has read the
// menu bar, and at the end "last:" with the names of the bar's items.
#include <atspi/atspi.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The answers are thrown away, since making the calls is the point. An object that has gone since
// the last reading only yields an error, which is cleared after each call because GLib wants an
// empty error slot for the next one.
void ask(AtspiAccessible* a) {
    GError* error = nullptr;
    g_free(atspi_accessible_get_name(a, &error));
    g_clear_error(&error);
    atspi_accessible_get_role(a, &error);
    g_clear_error(&error);
    if (AtspiStateSet* states = atspi_accessible_get_state_set(a)) g_object_unref(states);
    atspi_accessible_get_index_in_parent(a, &error);
    g_clear_error(&error);
}

// Every object under `a`, `a` included, each one asked about.
void walk(AtspiAccessible* a, std::vector<AtspiAccessible*>& seen, int depth) {
    ask(a);
    // The list holds a reference of its own, so the object outlives the unref its parent's loop
    // does after the call. `main` gives these references back one reading later.
    seen.push_back(static_cast<AtspiAccessible*>(g_object_ref(a)));
    // The check comes after the asking: an object at depth 7 is still asked and kept, but its
    // children are not visited.
    if (depth > 6) return;
    GError* error = nullptr;
    int n = atspi_accessible_get_child_count(a, &error);
    g_clear_error(&error);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        walk(child, seen, depth + 1);
        g_object_unref(child);
    }
}

// Searches depth first, the object before its children, and returns the first match with a
// reference that the caller must release, or null.
AtspiAccessible* find_role(AtspiAccessible* a, AtspiRole role, int depth) {
    GError* error = nullptr;
    if (g_getenv("READER_DEBUG")) {
        gchar* r = atspi_accessible_get_role_name(a, nullptr);
        g_printerr("%*s%s\n", depth * 2, "", r ? r : "?");
        g_free(r);
    }
    if (atspi_accessible_get_role(a, &error) == role) return static_cast<AtspiAccessible*>(g_object_ref(a));
    g_clear_error(&error);
    // Objects at depth 5 still have their role compared, but the search goes no deeper.
    if (depth > 4) return nullptr;
    int n = atspi_accessible_get_child_count(a, &error);
    if (g_getenv("READER_DEBUG")) g_printerr("%*s%d children %s\n", depth * 2, "", n, error ? error->message : "");
    g_clear_error(&error);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        AtspiAccessible* hit = find_role(child, role, depth + 1);
        // The child can go before `hit` is looked at, even when both are the same object, because
        // a match carries its own reference.
        g_object_unref(child);
        if (hit) return hit;
    }
    return nullptr;
}

// The desktop's children are the running applications, and the one wanted is told by its process
// id. Returns null while the program is not on the bus or shows no menu bar yet, so the caller
// simply tries again.
AtspiAccessible* find_menu_bar(int pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    int n = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    AtspiAccessible* bar = nullptr;
    for (int i = 0; i < n && !bar; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!app) continue;
        int app_pid = static_cast<int>(atspi_accessible_get_process_id(app, &error));
        if (g_getenv("READER_DEBUG")) g_printerr("app pid %d (want %d)\n", app_pid, pid);
        if (app_pid == pid) {
            // With the client-side cache off, the questions go to the program itself each time
            // instead of being answered from an earlier reading.
            atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
            bar = find_role(app, ATSPI_ROLE_MENU_BAR, 0);
        }
        g_clear_error(&error);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return bar;
}

// Never blocks: with nothing waiting, poll returns 0 and the reading goes on. Input that does
// arrive is dropped one byte per call, and only end of file or a read error counts as closed.
bool input_closed() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int pid = std::atoi(argv[1]);
    atspi_init();
    std::vector<AtspiAccessible*> previous;
    bool found = false;
    std::string last;
    while (!input_closed()) {
        // This comes before the new search, so the objects are asked after the program has had
        // time to change or remove them.
        for (auto* a : previous) ask(a);  // what it read before, asked again
        AtspiAccessible* bar = find_menu_bar(pid);
        std::vector<AtspiAccessible*> seen;
        if (bar) {
            walk(bar, seen, 0);
            // Cleared only when a bar was found, so the names of the last successful reading
            // survive if the program closes its window first.
            last.clear();
            GError* error = nullptr;
            int n = atspi_accessible_get_child_count(bar, &error);
            g_clear_error(&error);
            for (int i = 0; i < n; ++i) {
                AtspiAccessible* item = atspi_accessible_get_child_at_index(bar, i, &error);
                g_clear_error(&error);
                if (!item) continue;
                gchar* name = atspi_accessible_get_name(item, &error);
                g_clear_error(&error);
                last += std::string(name ? name : "") + "|";
                g_free(name);
                g_object_unref(item);
            }
            g_object_unref(bar);
            if (!found) {
                found = true;
                std::printf("found\n");
                // Output to a pipe is buffered, so without the flush a waiting parent would see
                // "found" only at exit.
                std::fflush(stdout);
            }
        }
        // The vector holds plain pointers, so the old references are released by hand before the
        // new list takes its place.
        for (auto* a : previous) g_object_unref(a);
        previous = std::move(seen);
        g_usleep(20000);
    }
    for (auto* a : previous) g_object_unref(a);
    std::printf("last:%s\n", last.c_str());
    return 0;
}
