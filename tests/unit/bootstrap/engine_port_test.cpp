#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "bootstrap/engine_port.hpp"
#include "core/files.hpp"
#include "core/unique_fd.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using vondrel::test::TempDir;
namespace fs = std::filesystem;

namespace {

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
    const fs::path file = dir.path() / "engine-port";

    // No memory yet: any free port, remembered.
    auto first = engine_port(file);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(remembered_engine_port(file), *first);

    // Free: the same again.
    auto again = engine_port(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);

    // Taken by another program for now: another port, but the remembered one
    // stays (its origin holds the editor's web data), and comes back once free.
    {
        auto holder = listen_on(*first);
        ASSERT_TRUE(holder);
        EXPECT_FALSE(port_is_free(*first));
        auto other = engine_port(file);
        ASSERT_TRUE(other);
        EXPECT_NE(*other, *first);
        EXPECT_EQ(remembered_engine_port(file), *first);
    }
    auto back = engine_port(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *first);

    // A damaged memory: any free port, remembered in place of the garbage.
    for (const char* garbage : {"not a port", "80", "\xff\xfe", "123456"}) {
        ASSERT_TRUE(write_file(file, garbage));
        auto any = engine_port(file);
        ASSERT_TRUE(any) << garbage;
        EXPECT_GE(*any, 1024);
        EXPECT_EQ(remembered_engine_port(file), *any) << garbage;
    }
}

TEST(EnginePort, AMemoryThatCannotBeWrittenStillGivesAPort) {
    TempDir dir;
    auto port = engine_port(dir.path() / "missing-folder" / "engine-port");
    ASSERT_TRUE(port) << port.error();
    EXPECT_TRUE(port_is_free(*port));
}
