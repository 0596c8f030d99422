// Reads a program's menu bar over the accessibility bus as a screen reader
// does, over and over until its standard input closes: `a11y_reader <pid>`.
// It listens to every object event, keeps the objects of its previous reading
// and asks them again (a screen reader holds on to what it announced). Prints
// "found" once it has read the menu bar, and at the end "last:" with the
// names of the bar's items, after "events:" with how many object events came.
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/atspi/atspi_bus.hpp"

namespace {

using vondrel::test::AtspiBus;
using vondrel::test::NullChildren;
using Ref = vondrel::test::AtspiRef;

AtspiBus bus;

// What a reader asks of one object.
void ask(const Ref& ref) {
    (void)bus.name_of(ref);
    (void)bus.role_of(ref);
    if (GVariant* v = bus.call(ref, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)")) g_variant_unref(v);
    if (GVariant* v = bus.call(ref, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr, "(i)")) {
        g_variant_unref(v);
    }
    if (GVariant* v = bus.property(ref, "ChildCount")) g_variant_unref(v);
    if (GVariant* v = bus.property(ref, "Parent")) g_variant_unref(v);
    if (GVariant* v = bus.property(ref, "Description")) g_variant_unref(v);
    if (GVariant* v = bus.call(ref, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, nullptr)) {
        g_variant_unref(v);
    }
    // The other interfaces it said it has when first seen (readers keep
    // them with the object).
    static std::map<Ref, std::vector<std::string>> known;
    auto cached = known.find(ref);
    std::vector<std::string> interfaces;
    if (cached != known.end()) {
        interfaces = cached->second;
    } else if (auto answered = bus.interfaces_of(ref)) {
        interfaces = std::move(*answered);
        known[ref] = interfaces;
    }
    for (const auto& iface : interfaces) {
        GVariant* v = nullptr;
        if (iface == "org.a11y.atspi.Action") {
            v = bus.call(ref, iface.c_str(), "GetActions", nullptr, nullptr);
        } else if (iface == "org.a11y.atspi.Component") {
            v = bus.call(ref, iface.c_str(), "GetExtents", g_variant_new("(u)", 0), nullptr);
        } else if (iface == "org.a11y.atspi.Text") {
            v = bus.call(ref, iface.c_str(), "GetText", g_variant_new("(ii)", 0, -1), nullptr);
        } else if (iface == "org.a11y.atspi.Selection") {
            v = bus.call(ref, iface.c_str(), "GetSelectedChild", g_variant_new("(i)", 0), nullptr);
        }
        if (v) g_variant_unref(v);
    }
}

// Objects of the program itself (not of its web process) under `ref`.
void walk(const Ref& ref, std::vector<Ref>& seen, int depth) {
    ask(ref);
    seen.push_back(ref);
    if (depth > 12) return;
    for (const auto& child : bus.children_of(ref, NullChildren::skip)) {
        if (child.first == ref.first) walk(child, seen, depth + 1);
    }
}

std::optional<Ref> find_role(const Ref& ref, guint role, int depth) {
    if (bus.role_of(ref) == role) return ref;
    if (depth > 8) return std::nullopt;
    for (const auto& child : bus.children_of(ref, NullChildren::keep)) {
        if (child.first != ref.first) continue;
        if (auto hit = find_role(child, role, depth + 1)) return hit;
    }
    return std::nullopt;
}

bool input_closed() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

int events = 0;

void on_event(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer) { ++events; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto pid = static_cast<guint32>(std::atoi(argv[1]));
    bool named = false;
    GDBusConnection* connection = AtspiBus::connect(named);
    if (!named) return 3;
    if (!connection) return 4;
    bus = AtspiBus(connection);
    // Listen to every object event, as a screen reader does: the program's
    // bridge then sends them as its objects change.
    g_dbus_connection_signal_subscribe(connection, nullptr, "org.a11y.atspi.Event.Object", nullptr, nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_event, nullptr, nullptr);
    for (const char* args : {"(s)", "(sass)"}) {
        GVariant* a = std::string(args) == "(s)" ? g_variant_new("(s)", "object:")
                                                 : g_variant_new("(s^ass)", "object:", nullptr, "");
        GVariant* r = g_dbus_connection_call_sync(connection, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                  "org.a11y.atspi.Registry", "RegisterEvent", a, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) {
            g_variant_unref(r);
            break;
        }
    }
    std::vector<Ref> previous;
    bool found = false;
    std::string last;
    while (!input_closed()) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        for (const auto& ref : previous) ask(ref);  // what it read before, asked again
        std::vector<Ref> seen;
        auto app = bus.find_app(pid);
        auto bar = app ? find_role(*app, ATSPI_ROLE_MENU_BAR, 0) : std::nullopt;
        if (bar) {
            walk(*bar, seen, 0);
            last.clear();
            for (const auto& item : bus.children_of(*bar, NullChildren::keep)) last += bus.name_of(item) + "|";
            if (!found) {
                found = true;
                std::printf("found\n");
                std::fflush(stdout);
            }
        }
        previous = std::move(seen);
        g_usleep(20000);
    }
    std::printf("events:%d\nlast:%s\n", events, last.c_str());
    return 0;
}
