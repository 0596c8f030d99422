#pragma once
// The activation token a launcher hands a new process on Wayland.

namespace vondrel {

// Main thread, before GTK starts and before any other thread. A launcher
// following xdg-activation passes its token in XDG_ACTIVATION_TOKEN; GTK 3
// takes one only from DESKTOP_STARTUP_ID, both to activate the first window
// and to pass to the running instance when this launch hands over to it.
// Moves the one into the other (a DESKTOP_STARTUP_ID already set wins) and
// clears XDG_ACTIVATION_TOKEN: a token is spent once, by no child process.
void adopt_activation_token();

}  // namespace vondrel
