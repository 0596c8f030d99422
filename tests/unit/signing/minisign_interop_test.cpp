// Interoperability with the minisign tool itself, where it is installed
// (`scripts/install-deps test` installs it): its keys and signatures verify
// here, and signatures made here verify with `minisign -V`.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/child.hpp"
#include "core/files.hpp"
#include "support/temp_dir.hpp"
#include "update/minisign.hpp"
#include "signing/minisign_sign.hpp"

namespace vondrel {
namespace {

namespace fs = std::filesystem;

// Asks the shell to look the tool up, and discards its output; an exit status of 0 means it was
// found.
bool have_minisign() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

// Runs minisign with `args`; its exit status.
int minisign(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.program = "minisign";
    options.args = args;
    // With null input, a read from standard input ends at once instead of holding up the test run.
    options.in = Stdio::null();
    options.out = Stdio::null();
    options.err = Stdio::null();
    auto child = spawn(options);
    if (!child) return -1;
    auto status = child->wait();
    // A child that did not exit by itself, for instance one ended by a signal, gives -1 like a
    // failed start, so neither can pass for the success status 0.
    return status && status->exited ? status->code : -1;
}

class MinisignInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without the tool
        // reports a skip and not a failure.
        if (!have_minisign()) GTEST_SKIP() << "minisign is not installed (scripts/install-deps test)";
        message_ = dir_ / "package.tar.gz";
        // The length is given because the text holds a NUL: 9 + 1 + 10 = 20 bytes. Without it the
        // string would end after "a package".
        ASSERT_TRUE(write_file(message_, std::string("a package\0with bytes", 20)));
    }
    test::TempDir dir_;
    fs::path message_;
};

TEST_F(MinisignInterop, ItsKeysAndSignaturesVerifyHere) {
    fs::path pub = dir_ / "minisign.pub", sec = dir_ / "minisign.key";
    // `-W` creates the key without a password, so neither this call nor the signing below has to
    // ask for one.
    ASSERT_EQ(minisign({"-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
    auto key = parse_public_key_file(*read_file(pub));
    ASSERT_TRUE(key) << key.error();
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        fs::path sig = dir_ / (legacy ? "legacy.minisig" : "prehashed.minisig");
        std::vector<std::string> args = {"-S", "-s", sec.string(), "-m", message_.string(), "-x", sig.string(),
                                         "-t", "version:1.2.0\ttarget:linux-x86_64"};
        // `-l` selects the legacy form, which signs the message itself; the other form signs a
        // hash of it. The parser must tell them apart, since verification differs.
        if (legacy) args.push_back("-l");
        ASSERT_EQ(minisign(args), 0);
        auto signature = parse_signature_file(*read_file(sig));
        ASSERT_TRUE(signature) << signature.error();
        EXPECT_EQ(signature->prehashed, !legacy);
        EXPECT_EQ(signature->trusted_comment, "version:1.2.0\ttarget:linux-x86_64");
        EXPECT_TRUE(verify(*key, *signature, *read_file(message_)));
        // The same key and signature with other content must fail, which shows that the result
        // depends on the message.
        EXPECT_FALSE(verify(*key, *signature, "another package"));
    }
}

TEST_F(MinisignInterop, SignaturesMadeHereVerifyWithMinisign) {
    KeyPair keys = generate_key_pair();
    fs::path pub = dir_ / "vondrel.pub", sig = dir_ / "package.minisig";
    // The roles are now reversed: the files are written here, and the tool has to accept their
    // layout as well as the signature.
    ASSERT_TRUE(write_file(pub, public_key_file(keys.public_key)));
    ASSERT_TRUE(write_file(sig, sign_file(keys.secret_key, *read_file(message_), "timestamp:1\tversion:1.2.0")));
    EXPECT_EQ(minisign({"-V", "-q", "-p", pub.string(), "-m", message_.string(), "-x", sig.string()}), 0);
    ASSERT_TRUE(write_file(message_, "tampered"));
    // The same arguments gave 0 just before, so the tool does run, and the changed message is what
    // makes this call fail.
    EXPECT_NE(minisign({"-V", "-q", "-p", pub.string(), "-m", message_.string(), "-x", sig.string()}), 0);
}

}  // namespace
}  // namespace vondrel
