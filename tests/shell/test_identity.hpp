#pragma once
// The program's own shell identity (its names and schemes, which the test
// pages use) under a test's application id, so that its folders are the
// test's own, under the test's XDG data home.
#include <string>

#include "app/config.hpp"
#include "main/shell_identity.hpp"

namespace vondrel::test {

inline ShellIdentity shell_identity(const std::string& app_id) {
    Config config = app_config();
    config.identifier = app_id;
    return vondrel::shell_identity(config);
}

}  // namespace vondrel::test
