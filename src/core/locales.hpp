#pragma once
// The user's preferred locales from the environment, by the precedence GNU
// gettext uses for message catalogs.
#include <string>
#include <vector>

#include "core/user_dirs.hpp"

namespace vondrel {

// The entries of LANGUAGE (colon-separated; ignored when the message locale
// is C or POSIX), then the message locale itself: the first set and
// non-empty one of LC_ALL, LC_MESSAGES and LANG. Entries that are empty, C
// or POSIX are left out, as are repeats. Most preferred first.
std::vector<std::string> preferred_locales_from_env(const EnvReader& env = process_env);

}  // namespace vondrel
