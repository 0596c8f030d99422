// vondrel-sign: makes the minisign keys and signatures that update packages
// carry, and checks them. A release tool; not part of the application.
//
//   vondrel-sign keygen [--unencrypted] <secret-key-file> <public-key-file>
//   vondrel-sign sign <secret-key-file> <file> <trusted-comment>
//   vondrel-sign pubkey-config <public-key-file>
//   vondrel-sign verify <public-key-file> <file> [<signature-file>]
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"
#include "password.hpp"
#include "update/minisign.hpp"
#include "signing/minisign_secret.hpp"
#include "signing/minisign_sign.hpp"

namespace fs = std::filesystem;
using namespace vondrel;

namespace {

constexpr const char* kUsage =
    "usage: vondrel-sign keygen [--unencrypted] <secret-key-file> <public-key-file>\n"
    "       vondrel-sign sign <secret-key-file> <file> <trusted-comment>\n"
    "       vondrel-sign pubkey-config <public-key-file>\n"
    "       vondrel-sign verify <public-key-file> <file> [<signature-file>]\n";

// Wipes a secret key when it goes out of scope.
struct KeyWiper {
    // A reference, so declare the wiper after the key it guards: it is then destroyed first, while
    // the key still exists.
    SecretKey& key;
    ~KeyWiper() { sodium_memzero(key.key.data(), key.key.size()); }
};

// Creates `path`, which must not exist yet, with `mode` and `bytes`.
Status write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
    // O_EXCL makes the kernel refuse an existing path, a symbolic link included, with no gap
    // between check and creation. The mode applies from the start, so a secret file is never
    // briefly open to others.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) return fail("Couldn't create " + path.string() + ": " + sys_error(errno));
    while (!bytes.empty()) {
        // write may take only part of the bytes: if it takes 200 of 300, the next round offers the
        // remaining 100. An interrupted call is simply repeated.
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is saved first because unlink may change errno.
            std::string why = sys_error(errno);
            ::unlink(path.c_str());
            return fail("Couldn't write " + path.string() + ": " + why);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some write errors only show up when data is forced to disk. The file is removed then too, so
    // a failure leaves no partial file behind.
    if (::fsync(fd.get()) != 0) {
        std::string why = sys_error(errno);
        ::unlink(path.c_str());
        return fail("Couldn't write " + path.string() + ": " + why);
    }
    return {};
}

// Replaces `path` with `bytes` through a temporary file beside it.
Status replace_file(const fs::path& path, std::string_view bytes) {
    fs::path temp = path;
    // The temporary file stays in the same directory because rename cannot cross file systems. The
    // process id keeps two runs at the same time from sharing a name.
    temp += ".tmp-" + std::to_string(::getpid());
    if (auto status = write_new_file(temp, bytes, 0644); !status) return status;
    // rename swaps the file in one step: a reader finds either the old content or the complete new
    // one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        std::string why = sys_error(errno);
        ::unlink(temp.c_str());
        return fail("Couldn't write " + path.string() + ": " + why);
    }
    return {};
}

Result<std::string> read_whole(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return fail("Couldn't read " + path.string() + ": " + bytes.error());
    return bytes;
}

Status refuse_existing(const fs::path& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a missing target counts as existing
    // too. This is only the early check; write_new_file refuses again when it creates the file.
    if (::lstat(path.c_str(), &st) == 0) return fail(path.string() + " already exists; not overwriting it");
    return {};
}

Status keygen(bool encrypt, const fs::path& secret_path, const fs::path& public_path) {
    // Both paths are checked before a password is asked for, so the user does not type one for
    // nothing.
    if (auto s = refuse_existing(secret_path); !s) return s;
    if (auto s = refuse_existing(public_path); !s) return s;
    KeyPair pair = generate_key_pair();
    KeyWiper wiper{pair.secret_key};
    std::string secret_text;
    if (encrypt) {
        auto password = sign_tool::read_new_password();
        if (!password) return fail(password.error());
        auto file = encrypted_secret_key_file(pair.secret_key, password->view());
        if (!file) return fail(file.error());
        secret_text = std::move(*file);
    } else {
        secret_text = secret_key_file(pair.secret_key);
    }
    // The secret file goes first and is readable by its owner only.
    Status written = write_new_file(secret_path, secret_text, 0600);
    // Wiped before the result is looked at, so it happens on success and failure alike.
    sodium_memzero(secret_text.data(), secret_text.size());
    if (!written) return written;
    // If the public half cannot be stored, the secret file is removed again. Otherwise half a pair
    // would remain, and refuse_existing would stop the next attempt.
    if (auto s = write_new_file(public_path, public_key_file(pair.public_key), 0644); !s) {
        ::unlink(secret_path.c_str());
        return s;
    }
    std::cout << "Key id " << key_id_text(pair.public_key.key_id) << (encrypt ? "" : " (secret key not encrypted)")
              << "\nConfigured public key (VONDREL_UPDATE_PUBKEY):\n"
              << public_key_config(pair.public_key) << "\n";
    return {};
}

Result<SecretKey> load_secret_key(const fs::path& path) {
    auto text = read_whole(path);
    if (!text) return fail(text.error());
    // Looks at the file before asking, so a password is requested only for an encrypted key.
    // Otherwise `password` stays as constructed and the parser ignores it.
    auto encrypted = secret_key_file_encrypted(*text);
    if (!encrypted) return fail(path.string() + ": " + encrypted.error());
    sign_tool::Password password;
    if (*encrypted) {
        auto typed = sign_tool::read_password();
        if (!typed) return fail(typed.error());
        password = std::move(*typed);
    }
    auto key = parse_secret_key_file(*text, password.view());
    // The text of an unencrypted file holds the key itself, so it is wiped whether or not parsing
    // worked.
    sodium_memzero(text->data(), text->size());
    if (!key) return fail(path.string() + ": " + key.error());
    return key;
}

// The comment must read back as the updater reads it; checked before any
// password is asked for.
Status check_trusted_comment(std::string_view comment) {
    // sign_file would quietly turn line ends into spaces and sign a different comment from the one
    // given, so such a comment is refused here.
    if (comment.find_first_of("\r\n") != std::string_view::npos) {
        return fail("The trusted comment must be a single line");
    }
    // Signs an empty message with a key made only for this check, then parses the result. That
    // tests the comment against the parser's own rules without touching the real key.
    KeyPair throwaway = generate_key_pair();
    KeyWiper wiper{throwaway.secret_key};
    auto parsed = parse_signature_file(sign_file(throwaway.secret_key, "", comment));
    if (!parsed) return fail(parsed.error());
    return {};
}

Status sign(const fs::path& secret_path, const fs::path& file_path, std::string_view comment) {
    if (auto s = check_trusted_comment(comment); !s) return s;
    // The file is read before the key, so a wrong path shows up before the password prompt.
    auto message = read_whole(file_path);
    if (!message) return fail(message.error());
    auto key = load_secret_key(secret_path);
    if (!key) return fail(key.error());
    KeyWiper wiper{*key};
    std::string signature = sign_file(*key, *message, comment);

    // Check the result as the updater will, before anyone relies on it.
    auto parsed = parse_signature_file(signature);
    if (!parsed) return fail(parsed.error());
    // The public half comes from the same secret key, so this shows that the signature fits key
    // and message, not that it is the key users have configured.
    if (auto ok = verify(public_key_of(*key), *parsed, *message); !ok) return ok;

    fs::path out = file_path;
    out += ".minisig";
    // Unlike key files, an existing signature may be replaced, so a file can be signed again.
    // "a.tar.gz" gets "a.tar.gz.minisig".
    if (auto s = replace_file(out, signature); !s) return s;
    std::cout << "Wrote " << out.string() << "\n";
    return {};
}

Result<PublicKey> load_public_key(const fs::path& path) {
    auto text = read_whole(path);
    if (!text) return fail(text.error());
    auto key = parse_public_key_file(*text);
    if (key) return key;
    // The configured one-line form works as well.
    if (auto configured = parse_public_key_config(*text)) return configured;
    // When neither form fits, the error of the key-file form is the one reported.
    return fail(path.string() + ": " + key.error());
}

Status pubkey_config(const fs::path& public_path) {
    auto key = load_public_key(public_path);
    if (!key) return fail(key.error());
    // The key is parsed and written anew, so the comment inside the output is the one
    // public_key_file makes, not the input file's.
    std::cout << public_key_config(*key) << "\n";
    return {};
}

Status verify_file(const fs::path& public_path, const fs::path& file_path, fs::path sig_path) {
    // An empty path means no signature file was named; the default is the name that `sign` writes.
    if (sig_path.empty()) {
        sig_path = file_path;
        sig_path += ".minisig";
    }
    auto key = load_public_key(public_path);
    if (!key) return fail(key.error());
    auto sig_text = read_whole(sig_path);
    if (!sig_text) return fail(sig_text.error());
    auto sig = parse_signature_file(*sig_text);
    if (!sig) return fail(sig_path.string() + ": " + sig.error());
    auto message = read_whole(file_path);
    if (!message) return fail(message.error());
    if (auto ok = verify(*key, *sig, *message); !ok) return ok;
    // The trusted comment is shown only after verification, since until then nothing vouches for
    // it.
    std::cout << "Signature and trusted comment verified\nTrusted comment: " << sig->trusted_comment << "\n";
    return {};
}

// The failure as one line on standard error.
int failed(std::string_view text) {
    std::string line(text);
    // Error texts can include paths or other input with line ends; replacing them keeps each
    // failure on one line for scripts and logs.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::cerr << "vondrel-sign: " << line << "\n";
    return 1;
}

int usage() {
    std::cerr << kUsage;
    // Wrong usage exits with 2, while a command that ran and failed exits with 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // argc can be 0 when a program is started without even a name; the check keeps the subtraction
    // from wrapping to a huge size.
    std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    if (args.empty()) return usage();
    std::string_view command = args[0];
    args = args.subspan(1);
    Status status;
    if (command == "keygen") {
        bool encrypt = true;
        // The option counts only directly after the command. Anywhere else it is taken as a path,
        // so "keygen a b --unencrypted" has three arguments and prints the usage.
        if (!args.empty() && std::string_view(args[0]) == "--unencrypted") {
            encrypt = false;
            args = args.subspan(1);
        }
        if (args.size() != 2) return usage();
        status = keygen(encrypt, args[0], args[1]);
    } else if (command == "sign") {
        if (args.size() != 3) return usage();
        status = sign(args[0], args[1], args[2]);
    } else if (command == "pubkey-config") {
        if (args.size() != 1) return usage();
        status = pubkey_config(args[0]);
    } else if (command == "verify") {
        if (args.size() != 2 && args.size() != 3) return usage();
        status = verify_file(args[0], args[1], args.size() == 3 ? fs::path(args[2]) : fs::path());
    } else if (command == "-h" || command == "--help" || command == "help") {
        // Requested help goes to standard output with exit code 0, unlike the same text after a
        // mistake.
        std::cout << kUsage;
        return 0;
    } else {
        return usage();
    }
    if (!status) return failed(status.error());
    return 0;
}
