// Presses a button of a running program over the accessibility bus, as an
// assistive tool does, where no X server takes synthetic keys (Wayland):
//   e2e_a11y_press <pid> <name>   presses the first object named <name>
//                                 that has an action, in the program's
//                                 windows (and in what they embed from other
//                                 processes); exit 0 once pressed, 1 when
//                                 there is none
//   e2e_a11y_press <pid> --list   prints "depth role name" for each object
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/atspi/atspi_bus.hpp"

namespace {

using vondrel::test::AtspiBus;
using vondrel::test::NullChildren;
using Ref = vondrel::test::AtspiRef;

AtspiBus bus;

bool has_action(const Ref& ref) {
    const auto interfaces = bus.interfaces_of(ref).value_or(std::vector<std::string>{});
    return std::ranges::find(interfaces, "org.a11y.atspi.Action") != interfaces.end();
}

// Depth first through the program's objects and, where a web view embeds
// them, its web process's (children on another bus name).
std::optional<Ref> visit(const Ref& ref, const char* wanted, int depth, std::set<Ref>& seen) {
    if (depth > 60 || !seen.insert(ref).second) return std::nullopt;
    const std::string name = bus.name_of(ref);
    if (!wanted) {
        std::printf("%d %s %s\n", depth, bus.role_name_of(ref).c_str(), name.c_str());
    } else if (name == wanted && has_action(ref)) {
        return ref;
    }
    for (const auto& child : bus.children_of(ref, NullChildren::skip)) {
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
    bool named = false;
    GDBusConnection* connection = AtspiBus::connect(named);
    if (!named) {
        std::fprintf(stderr, "e2e_a11y_press: no accessibility bus\n");
        return 3;
    }
    if (!connection) return 4;
    bus = AtspiBus(connection);
    auto app = bus.find_app(pid);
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
    GVariant* done = bus.call(*hit, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), "(b)");
    gboolean ok = FALSE;
    if (done) {
        g_variant_get(done, "(b)", &ok);
        g_variant_unref(done);
    }
    if (!ok) std::fprintf(stderr, "e2e_a11y_press: \"%s\" refused its action\n", wanted.c_str());
    return ok ? 0 : 1;
}
