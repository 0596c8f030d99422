/*
 * Reads other programs' accessible objects through blocking D-Bus calls. connect asks the session
 * bus for the address of the accessibility bus and opens a connection to it; the remaining methods
 * send over the connection the object was built with. Most of them go through call, where null is
 * the only sign of failure, and the readers of names, roles and children turn that into an empty
 * or zero result. find_app starts from the registry's root and yields a reference from which
 * children_of can walk down.
 */
#include "atspi_bus.hpp"

namespace vondrel::test {

namespace {
constexpr const char* kNullPath = "/org/a11y/atspi/null";
// Milliseconds for one call, not for a whole method: find_app makes one call for the list and
// another per application it checks, so its total wait can be longer.
constexpr int kTimeoutMs = 5000;
}  // namespace

// `named` turns true only once GetAddress has answered, so false also covers a session bus that
// could not be reached.
GDBusConnection* AtspiBus::connect(bool& named) {
    named = false;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* address = session ? g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                              "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                              G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr)
                                : nullptr;
    if (!address) return nullptr;
    named = true;
    const char* text = nullptr;
    // "&s" borrows the text from `address`, which therefore must stay alive until the connection
    // attempt below has used it.
    g_variant_get(address, "(&s)", &text);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(text,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    g_variant_unref(address);
    return bus;
}

// A floating `args`, fresh from g_variant_new, is consumed by the call, so callers do not free it.
// `reply` describes the whole answer tuple: a single number is "(u)", not "u".
GVariant* AtspiBus::call(const AtspiRef& ref, const char* iface, const char* method, GVariant* args,
                         const char* reply) const {
    GError* error = nullptr;
    GVariant* out = g_dbus_connection_call_sync(bus_, ref.first.c_str(), ref.second.c_str(), iface, method, args,
                                                reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return out;
}

GVariant* AtspiBus::property(const AtspiRef& ref, const char* name) const {
    GVariant* out = call(ref, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.atspi.Accessible", name), "(v)");
    if (!out) return nullptr;
    GVariant* value = nullptr;
    // The answer is a variant inside a tuple. Unpacking "v" gives a reference of its own, so the
    // value outlives `out`.
    g_variant_get(out, "(v)", &value);
    g_variant_unref(out);
    return value;
}

std::string AtspiBus::name_of(const AtspiRef& ref) const {
    GVariant* v = property(ref, "Name");
    // "(v)" lets a property of any type through, so the type is checked before the value is read
    // as a string.
    std::string name = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
    if (v) g_variant_unref(v);
    return name;
}

guint AtspiBus::role_of(const AtspiRef& ref) const {
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
    guint role = 0;
    if (v) {
        g_variant_get(v, "(u)", &role);
        g_variant_unref(v);
    }
    return role;
}

std::string AtspiBus::role_name_of(const AtspiRef& ref) const {
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetRoleName", nullptr, "(s)");
    if (!v) return "";
    const char* role = nullptr;
    g_variant_get(v, "(&s)", &role);
    // Copied before the unref, because `role` points into the answer.
    std::string out = role;
    g_variant_unref(v);
    return out;
}

std::optional<std::vector<std::string>> AtspiBus::interfaces_of(const AtspiRef& ref) const {
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetInterfaces", nullptr, "(as)");
    if (!v) return std::nullopt;
    std::vector<std::string> out;
    GVariantIter* it = nullptr;
    g_variant_get(v, "(as)", &it);
    const char* name = nullptr;
    while (g_variant_iter_next(it, "&s", &name)) out.emplace_back(name);
    g_variant_iter_free(it);
    g_variant_unref(v);
    return out;
}

std::vector<AtspiRef> AtspiBus::children_of(const AtspiRef& ref, NullChildren nulls) const {
    std::vector<AtspiRef> out;
    GVariant* v = call(ref, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
    if (!v) return out;
    GVariantIter* it = nullptr;
    g_variant_get(v, "(a(so))", &it);
    const char* name = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(it, "(&s&o)", &name, &path)) {
        // With keep, positions match the answer's; with skip, later children move up: of [a, null,
        // b], b falls from index 2 to 1.
        if (nulls == NullChildren::keep || std::string(path) != kNullPath) out.emplace_back(name, path);
    }
    g_variant_iter_free(it);
    g_variant_unref(v);
    return out;
}

// Asks the bus itself, not the application, which process owns each name; the first match wins.
std::optional<AtspiRef> AtspiBus::find_app(guint32 pid) const {
    const AtspiRef root{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
    for (const auto& app : children_of(root, NullChildren::skip)) {
        GVariant* v =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetConnectionUnixProcessID", g_variant_new("(s)", app.first.c_str()),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr);
        // An application can leave the bus after the list was read; its failed lookup must not end
        // the search.
        if (!v) continue;
        guint32 app_pid = 0;
        g_variant_get(v, "(u)", &app_pid);
        g_variant_unref(v);
        if (app_pid == pid) return app;
    }
    return std::nullopt;
}

}  // namespace vondrel::test
