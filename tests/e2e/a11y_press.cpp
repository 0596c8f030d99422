// Presses a button of a running program over the accessibility bus, as an
// assistive tool does, where no X server takes synthetic keys (Wayland):
//   e2e_a11y_press <pid> <name>   presses the first object named <name>
//                                 that has an action, in the program's
//                                 windows (and in what they embed from other
//                                 processes); exit 0 once pressed, 1 when
//                                 there is none
//   e2e_a11y_press <pid> --list   prints "depth role name" for each object
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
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

std::string name_of(const Ref& ref) {
    GVariant* out = call(ref, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
    if (!out) return "";
    GVariant* v = nullptr;
    g_variant_get(out, "(v)", &v);
    g_variant_unref(out);
    std::string name = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
    g_variant_unref(v);
    return name;
}

std::string role_of(const Ref& ref) {
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetRoleName", nullptr, "(s)");
    if (!v) return "";
    const char* role = nullptr;
    g_variant_get(v, "(&s)", &role);
    std::string out = role;
    g_variant_unref(v);
    return out;
}

bool has_action(const Ref& ref) {
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)");
    if (!v) return false;
    GVariantIter* it = nullptr;
    g_variant_get(v, "(as)", &it);
    bool found = false;
    const char* iface = nullptr;
    while (g_variant_iter_next(it, "&s", &iface)) found = found || std::string(iface) == "org.a11y.atspi.Action";
    g_variant_iter_free(it);
    g_variant_unref(v);
    return found;
}

std::vector<Ref> children_of(const Ref& ref) {
    std::vector<Ref> out;
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!v) return out;
    GVariantIter* it = nullptr;
    g_variant_get(v, "(a(so))", &it);
    const char* name = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(it, "(&s&o)", &name, &path)) {
        if (std::string(path) != "/org/a11y/atspi/null") out.emplace_back(name, path);
    }
    g_variant_iter_free(it);
    g_variant_unref(v);
    return out;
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

// Depth first through the program's objects and, where a web view embeds
// them, its web process's (children on another bus name).
std::optional<Ref> visit(const Ref& ref, const char* wanted, int depth, std::set<Ref>& seen) {
    if (depth > 60 || !seen.insert(ref).second) return std::nullopt;
    const std::string name = name_of(ref);
    if (!wanted) {
        std::printf("%d %s %s\n", depth, role_of(ref).c_str(), name.c_str());
    } else if (name == wanted && has_action(ref)) {
        return ref;
    }
    for (const auto& child : children_of(ref)) {
        if (auto hit = visit(child, wanted, depth + 1, seen)) return hit;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_a11y_press <pid> <name>|--list\n");
        return 2;
    }
    const auto pid = static_cast<guint32>(std::atoi(argv[1]));
    const std::string wanted = argv[2];
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* address = session ? g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                              "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                                : nullptr;
    if (!address) {
        std::fprintf(stderr, "e2e_a11y_press: no accessibility bus\n");
        return 3;
    }
    const char* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    bus = g_dbus_connection_new_for_address_sync(
        text, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(address);
    if (!bus) return 4;
    auto app = find_app(pid);
    if (!app) {
        std::fprintf(stderr, "e2e_a11y_press: process %u has no accessible objects\n", pid);
        return 1;
    }
    std::set<Ref> seen;
    if (wanted == "--list") {
        visit(*app, nullptr, 0, seen);
        return 0;
    }
    auto hit = visit(*app, wanted.c_str(), 0, seen);
    if (!hit) return 1;
    GVariant* done = call(*hit, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), "(b)");
    gboolean ok = FALSE;
    if (done) {
        g_variant_get(done, "(b)", &ok);
        g_variant_unref(done);
    }
    if (!ok) std::fprintf(stderr, "e2e_a11y_press: \"%s\" refused its action\n", wanted.c_str());
    return ok ? 0 : 1;
}
