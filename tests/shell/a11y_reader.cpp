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

namespace {

using Ref = std::pair<std::string, std::string>;  // bus name, object path

GDBusConnection* bus = nullptr;

GVariant* call(const Ref& ref, const char* iface, const char* method, GVariant* args, const char* reply) {
    GError* error = nullptr;
    GVariant* out = g_dbus_connection_call_sync(bus, ref.first.c_str(), ref.second.c_str(), iface, method, args,
                                                reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, &error);
    g_clear_error(&error);
    return out;
}

GVariant* property(const Ref& ref, const char* name) {
    GVariant* out = call(ref, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.atspi.Accessible", name), "(v)");
    if (!out) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(out, "(v)", &value);
    g_variant_unref(out);
    return value;
}

std::string name_of(const Ref& ref) {
    GVariant* v = property(ref, "Name");
    std::string name = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
    if (v) g_variant_unref(v);
    return name;
}

guint role_of(const Ref& ref) {
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
    guint role = 0;
    if (v) {
        g_variant_get(v, "(u)", &role);
        g_variant_unref(v);
    }
    return role;
}

std::vector<Ref> children_of(const Ref& ref) {
    std::vector<Ref> out;
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!v) return out;
    GVariantIter* it = nullptr;
    g_variant_get(v, "(a(so))", &it);
    const char* name = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(it, "(&s&o)", &name, &path)) out.emplace_back(name, path);
    g_variant_iter_free(it);
    g_variant_unref(v);
    return out;
}

// What a reader asks of one object.
void ask(const Ref& ref) {
    (void)name_of(ref);
    (void)role_of(ref);
    if (GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)")) g_variant_unref(v);
    if (GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetIndexInParent", nullptr, "(i)")) g_variant_unref(v);
    if (GVariant* v = property(ref, "ChildCount")) g_variant_unref(v);
    if (GVariant* v = property(ref, "Parent")) g_variant_unref(v);
    if (GVariant* v = property(ref, "Description")) g_variant_unref(v);
    if (GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetAttributes", nullptr, nullptr)) g_variant_unref(v);
    // The other interfaces it said it has when first seen (readers keep
    // them with the object).
    static std::map<Ref, std::vector<std::string>> known;
    auto cached = known.find(ref);
    std::vector<std::string> interfaces;
    if (cached != known.end()) {
        interfaces = cached->second;
    } else if (GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)")) {
        GVariantIter* it = nullptr;
        g_variant_get(v, "(as)", &it);
        const char* name = nullptr;
        while (g_variant_iter_next(it, "&s", &name)) interfaces.emplace_back(name);
        g_variant_iter_free(it);
        g_variant_unref(v);
        known[ref] = interfaces;
    }
    for (const auto& iface : interfaces) {
        GVariant* v = nullptr;
        if (iface == "org.a11y.atspi.Action") {
            v = call(ref, iface.c_str(), "GetActions", nullptr, nullptr);
        } else if (iface == "org.a11y.atspi.Component") {
            v = call(ref, iface.c_str(), "GetExtents", g_variant_new("(u)", 0), nullptr);
        } else if (iface == "org.a11y.atspi.Text") {
            v = call(ref, iface.c_str(), "GetText", g_variant_new("(ii)", 0, -1), nullptr);
        } else if (iface == "org.a11y.atspi.Selection") {
            v = call(ref, iface.c_str(), "GetSelectedChild", g_variant_new("(i)", 0), nullptr);
        }
        if (v) g_variant_unref(v);
    }
}

// Objects of the program itself (not of its web process) under `ref`.
void walk(const Ref& ref, std::vector<Ref>& seen, int depth) {
    ask(ref);
    seen.push_back(ref);
    if (depth > 12) return;
    for (const auto& child : children_of(ref)) {
        if (child.first == ref.first && child.second != "/org/a11y/atspi/null") walk(child, seen, depth + 1);
    }
}

std::optional<Ref> find_role(const Ref& ref, guint role, int depth) {
    if (role_of(ref) == role) return ref;
    if (depth > 8) return std::nullopt;
    for (const auto& child : children_of(ref)) {
        if (child.first != ref.first) continue;
        if (auto hit = find_role(child, role, depth + 1)) return hit;
    }
    return std::nullopt;
}

std::optional<Ref> find_app(guint32 pid) {
    for (const auto& app : children_of({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
        GVariant* v = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", app.first.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!v) continue;
        guint32 app_pid = 0;
        g_variant_get(v, "(u)", &app_pid);
        g_variant_unref(v);
        if (app_pid == pid) return app;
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
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* address = session ? g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                              "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                                : nullptr;
    if (!address) return 3;
    const char* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    bus = g_dbus_connection_new_for_address_sync(
        text, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(address);
    if (!bus) return 4;
    // Listen to every object event, as a screen reader does: the program's
    // bridge then sends them as its objects change.
    g_dbus_connection_signal_subscribe(bus, nullptr, "org.a11y.atspi.Event.Object", nullptr, nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_event, nullptr, nullptr);
    for (const char* args : {"(s)", "(sass)"}) {
        GVariant* a = std::string(args) == "(s)" ? g_variant_new("(s)", "object:")
                                                 : g_variant_new("(s^ass)", "object:", nullptr, "");
        GVariant* r = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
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
        auto app = find_app(pid);
        auto bar = app ? find_role(*app, ATSPI_ROLE_MENU_BAR, 0) : std::nullopt;
        if (bar) {
            walk(*bar, seen, 0);
            last.clear();
            for (const auto& item : children_of(*bar)) last += name_of(item) + "|";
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
