#pragma once
// The accessibility bus as an assistive tool reads it: plain AT-SPI calls
// over D-Bus, each waiting at most five seconds for its answer. For the test
// tools that press and read a program's objects from a process of their own.
#include <gio/gio.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vondrel::test {

using AtspiRef = std::pair<std::string, std::string>;  // bus name, object path

// Whether children_of passes on the references AT-SPI gives for "no object".
enum class NullChildren { keep, skip };

class AtspiBus {
public:
    AtspiBus() = default;
    explicit AtspiBus(GDBusConnection* connection) : bus_(connection) {}

    // The session's accessibility bus; null where the session names none
    // (`named` false) or where it cannot be reached (`named` true).
    static GDBusConnection* connect(bool& named);

    // `method` of `iface` on `ref`; null where it fails or its answer is
    // not of the type `reply` (any type where null). The caller unrefs it.
    GVariant* call(const AtspiRef& ref, const char* iface, const char* method, GVariant* args, const char* reply) const;
    // The accessible property `name` of `ref`, or null; the caller unrefs it.
    GVariant* property(const AtspiRef& ref, const char* name) const;
    std::string name_of(const AtspiRef& ref) const;
    guint role_of(const AtspiRef& ref) const;             // AtspiRole; 0 where unknown
    std::string role_name_of(const AtspiRef& ref) const;  // as a reader says it
    // The interfaces `ref` has; none where it did not answer.
    std::optional<std::vector<std::string>> interfaces_of(const AtspiRef& ref) const;
    std::vector<AtspiRef> children_of(const AtspiRef& ref, NullChildren nulls) const;
    // The application object of the process `pid`, among the registry's.
    std::optional<AtspiRef> find_app(guint32 pid) const;

private:
    GDBusConnection* bus_ = nullptr;  // lives as long as the tool
};

}  // namespace vondrel::test
