#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bootstrap/engine_port.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using vondrel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// One serialized origin as WebKit 2.50 writes it in its "origin" files.
std::string origin(const std::string& protocol, const std::string& host, std::uint16_t port) {
    auto text = [](const std::string& s) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((s.size() >> (8 * i)) & 0xff);
        return out + '\x01' + s;
    };
    return text(protocol) + text(host) + '\x01' + static_cast<char>(port & 0xff) + static_cast<char>(port >> 8);
}

// A file of WebKit's data folder, last changed `age` ago.
void put(const fs::path& path, const std::string& bytes, std::chrono::hours age) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_file(path, bytes));
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A listener on 127.0.0.1:`port`, held until dropped.
UniqueFd listen_on(std::uint16_t port) {
    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    if (::listen(sock.get(), 1) != 0) return {};
    return sock;
}

}  // namespace

TEST(EnginePort, ParsesOnlyAPortTheEngineCanBind) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"8765", 8765},     {" 8765\n", 8765}, {"65535", 65535}, {"1024", 1024}, {"1023", std::nullopt},
        {"0", std::nullopt}, {"65536", std::nullopt}, {"", std::nullopt}, {"87 65", std::nullopt},
        {"-8765", std::nullopt}, {"8765x", std::nullopt}, {"0x2000", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(parse_engine_port(text), port) << '"' << text << '"';
}

TEST(EnginePort, AFreePortIsUsedAgainATakenOneIsNotAndGarbageGivesAnyPort) {
    TempDir dir;
    const fs::path file = engine_port_file(dir.path());

    // No memory yet: any free port, remembered.
    auto first = engine_port(dir.path());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(remembered_engine_port(file), *first);

    // Free: the same again.
    auto again = engine_port(dir.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);

    // Taken by another program for now: another port, but the remembered one
    // stays (its origin holds the editor's web data), and comes back once free.
    {
        auto holder = listen_on(*first);
        ASSERT_TRUE(holder);
        EXPECT_FALSE(port_is_free(*first));
        auto other = engine_port(dir.path());
        ASSERT_TRUE(other);
        EXPECT_NE(*other, *first);
        EXPECT_EQ(remembered_engine_port(file), *first);
    }
    auto back = engine_port(dir.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *first);

    // A damaged memory: any free port, remembered in place of the garbage.
    for (const char* garbage : {"not a port", "80", "\xff\xfe", "123456"}) {
        ASSERT_TRUE(write_file(file, garbage));
        auto any = engine_port(dir.path());
        ASSERT_TRUE(any) << garbage;
        EXPECT_GE(*any, 1024);
        EXPECT_EQ(remembered_engine_port(file), *any) << garbage;
    }
}

TEST(EnginePort, AMemoryThatCannotBeWrittenStillGivesAPort) {
    TempDir dir;
    auto port = engine_port(dir.path() / "missing-folder");
    ASSERT_TRUE(port) << port.error();
    EXPECT_TRUE(port_is_free(*port));
}

TEST(EnginePort, ALostMemoryIsFoundAgainInTheEditorsWebData) {
    TempDir scratch;
    auto newest = engine_port(scratch.path());  // a port that is free now
    ASSERT_TRUE(newest) << newest.error();
    const std::uint16_t older = *newest == 65535 ? 65534 : *newest + 1;
    using std::chrono::hours;
    // Two editor origins with data (the older one's in the folders of older
    // WebKit versions), and another site's data, newer than both.
    auto editor_data = [&](const fs::path& web) {
        put(web / "localstorage" / ("http_127.0.0.1_" + std::to_string(older) + ".localstorage"), "db", hours(48));
        put(web / "databases" / "indexeddb" / "v1" / ("http_127.0.0.1_" + std::to_string(older)) / "x.sqlite3",
            "db", hours(30));
        const auto editor = origin("http", "127.0.0.1", *newest);
        put(web / "storage" / "top" / "one" / "origin", editor + editor, hours(100));
        put(web / "storage" / "top" / "one" / "LocalStorage" / "localstorage.sqlite3", "db", hours(2));
        const auto site = origin("https", "example.org", 443);
        put(web / "storage" / "site" / "one" / "origin", site + site, hours(0));
    };
    for (const char* memory : std::initializer_list<const char*>{"", "not a port", nullptr}) {
        TempDir dir;
        editor_data(web_data_dir(dir.path()));
        const fs::path file = engine_port_file(dir.path());
        if (memory) {
            ASSERT_TRUE(write_file(file, memory));
        }
        const std::string what = memory ? std::string("port file \"") + memory + "\"" : "no port file";
        EXPECT_EQ(kept_engine_port(dir.path()), *newest) << what;
        auto port = engine_port(dir.path());
        ASSERT_TRUE(port) << port.error();
        EXPECT_EQ(*port, *newest) << what;
        EXPECT_EQ(remembered_engine_port(file), *newest) << what;
    }
    // Found again but taken for now: another port for this launch, the found
    // one remembered for the next.
    TempDir dir;
    editor_data(web_data_dir(dir.path()));
    auto holder = listen_on(*newest);
    ASSERT_TRUE(holder);
    auto port = engine_port(dir.path());
    ASSERT_TRUE(port) << port.error();
    EXPECT_NE(*port, *newest);
    EXPECT_EQ(remembered_engine_port(engine_port_file(dir.path())), *newest);
}
