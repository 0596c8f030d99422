#pragma once
#include <string>

namespace vondrel {

// The system's own text for an errno value ("No such file or directory").
std::string sys_error(int errnum);

}  // namespace vondrel
