#pragma once
// Kept for the one file that still includes it by this name; new code
// includes core/gobject_ptr.hpp.
#include "core/gobject_ptr.hpp"
