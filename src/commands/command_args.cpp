/*
 * Reads one named argument from a command's JSON object, or explains in text why it cannot.
 * string_arg and bool_arg share lookup, which rules out a non-object, a missing key and null, and
 * then check the type themselves, so no value is converted.
 */
#include "commands/command_args.hpp"

namespace vondrel {

namespace {

std::string invalid(const std::string& command, const std::string& name, const std::string& why) {
    return "invalid args `" + name + "` for command `" + command + "`: " + why;
}

// The argument itself, or the text saying why there is none.
Result<const nlohmann::json*> lookup(const nlohmann::json& args, const std::string& command,
                                     const std::string& name, const char* expected) {
    // find on a non-object would simply return end(), and the caller would be told of a missing
    // key instead.
    if (!args.is_object()) return fail(invalid(command, name, "the arguments are not an object"));
    auto it = args.find(name);
    if (it == args.end()) return fail(invalid(command, name, "command " + command + " missing required key " + name));
    if (it->is_null()) return fail(invalid(command, name, std::string("invalid type: null, expected ") + expected));
    // Points into `args`, so it is valid only while that object lives unchanged.
    return &*it;
}

}  // namespace

Result<std::string> string_arg(const nlohmann::json& args, const std::string& command, const std::string& name) {
    auto value = lookup(args, command, name, "a string");
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) {
        return fail(invalid(command, name, std::string("invalid type: ") + (*value)->type_name() + ", expected a string"));
    }
    return (*value)->get<std::string>();
}

Result<bool> bool_arg(const nlohmann::json& args, const std::string& command, const std::string& name) {
    auto value = lookup(args, command, name, "a boolean");
    if (!value) return fail(value.error());
    // The number 1 and the string "true" are refused too, for example with "invalid type: number,
    // expected a boolean".
    if (!(*value)->is_boolean()) {
        return fail(invalid(command, name, std::string("invalid type: ") + (*value)->type_name() + ", expected a boolean"));
    }
    return (*value)->get<bool>();
}

}  // namespace vondrel
