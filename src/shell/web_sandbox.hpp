#pragma once
// WebKit's sandbox for the web processes: each runs under bubblewrap, in
// namespaces of its own, seeing the system read-only and none of the user's
// files. The pages need nothing added to it: the setup page comes from the
// executable through the shell's own scheme, the editor over HTTP from the
// engine, and downloads are written by the shell.
//
// Where the sandbox cannot work (bubblewrap or xdg-dbus-proxy missing, user
// namespaces refused by the kernel or a container, a bwrap that fails to make
// its namespaces) the web processes run
// without it, which one line on stderr says; a sandbox WebKit could not
// start would leave the window blank. The program's no-sandbox variable
// turns it off for debugging.
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "core/result.hpp"

namespace vondrel {

// The programs WebKit starts the sandbox with: it runs them from these
// paths, set when WebKit was built, whatever PATH says.
struct SandboxTools {
    std::string bwrap = "/usr/bin/bwrap";
    std::string dbus_proxy = "/usr/bin/xdg-dbus-proxy";
};

// Whether the sandbox can be had: both programs there and executable,
// either bwrap set-user-ID root or user namespaces allowed, and a trial run
// of bwrap succeeds (within a few seconds). The reason otherwise. Any thread.
Status probe_web_sandbox(const SandboxTools& tools);

// The probe of this launch, on a thread of its own so that it runs while GTK
// starts (creating the namespaces waits on the scheduler, which a busy
// machine makes slow). Owned by the shell; the thread ends by itself and is
// joined by `verdict` or the destructor.
class SandboxProbe {
public:
    SandboxProbe() = default;
    ~SandboxProbe();
    SandboxProbe(const SandboxProbe&) = delete;
    SandboxProbe& operator=(const SandboxProbe&) = delete;

    // Main thread, once, before other threads read the environment's
    // settings: starts the probe unless the variable named `off` turns the
    // sandbox off. Test builds read another bwrap from the one named
    // `test_bwrap`. (Empty names are never set.)
    void start(const std::string& off, const std::string& test_bwrap);
    // Main thread: waits for the probe and returns its answer, the reason
    // the sandbox cannot be had when it cannot.
    Status verdict();

private:
    std::thread thread_;
    Status result_ = fail("the sandbox probe never ran");
};

// Main thread, once, before the context's first web view exists: turns the
// sandbox on, or says on stderr in one line why the web content runs
// without it.
void enable_web_sandbox(WebKitWebContext* context, SandboxProbe& probe);

}  // namespace vondrel
