#pragma once
// The files of one download: the partial file WebKit writes into, beside the
// file the user chose, and the journal that lets a later start remove the
// partial files of a run that was killed. Nothing here ever removes,
// truncates or replaces a file the shell did not create, except the chosen
// target when the user confirmed replacing it. No GTK; main thread by use.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vondrel {

// Creates, exclusively and empty, a new file beside `target` named after it
// ("<name>.<random>.part", permission bits 0666 before the umask) and returns
// its path. Fails with the system's error text.
Result<std::filesystem::path> create_partial_beside(const std::filesystem::path& target);

// Whether `path` has the form create_partial_beside gives its files.
bool is_partial_name(const std::filesystem::path& path);

// Renames the complete `partial` onto `target`. With `replace` false an
// existing target is kept and the move fails ("File exists"). Fails with the
// system's error text; `partial` is left as it was then.
Status move_into_place(const std::filesystem::path& partial, const std::filesystem::path& target, bool replace);

// Removes `partial` and what WebKit may have left beside it while writing it
// ("<partial>.wkdownload"). Missing files are fine.
void discard_partial(const std::filesystem::path& partial);

// The partial files of downloads in progress, kept in one file of the data
// folder (the paths, each ended by a NUL byte).
class PartialJournal {
public:
    // Told, once per journal, in a plain sentence, when the journal cannot be
    // read or written; by default on standard error.
    using Report = std::function<void(const std::string& text)>;

    explicit PartialJournal(std::filesystem::path file, Report report = {});

    // Adds or removes one entry. A journal that cannot be read or written
    // costs only the clean-up after a killed run; the download goes on. A
    // journal that cannot be read is left as it is, its entries kept.
    void add(const std::filesystem::path& partial);
    void remove(const std::filesystem::path& partial);

    // At start, before any download: discards every partial file the
    // journal names (a run that ended without finishing them) and empties it.
    // A journal that cannot be read (a folder in its place, no permission)
    // is reported and kept for a later start.
    void sweep();

private:
    Result<std::vector<std::filesystem::path>> read() const;
    Status write(const std::vector<std::filesystem::path>& entries) const;
    void tell(const std::string& what, const std::string& error);

    std::filesystem::path file_;
    Report report_;
    bool told_ = false;
};

}  // namespace vondrel
