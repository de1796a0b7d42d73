// Online play's start, with the real program on real UDP on this machine:
// a port that cannot be had, a game that no one hosts, no game on the local
// network, each said in one line with status 1; and a waiting host's answer
// to the local network's query, never more than it was sent.
#include "program_run.h"
#include "udp_relay.h"

#include <gtest/gtest.h>

#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A UDP socket on 127.0.0.1, on a port of the kernel's choosing.
class UdpSocket {
public:
    UdpSocket() { descriptor = loopbackUdpSocket(port); }
    ~UdpSocket() { close(descriptor); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void sendTo(int toPort, const std::string& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(toPort));
        sendto(descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The datagrams that come within `milliseconds`.
    std::vector<std::string> receive(int milliseconds) const
    {
        std::vector<std::string> got;
        for (int waited = 0; waited < milliseconds; waited += 10) {
            pollfd ready{descriptor, POLLIN, 0};
            if (poll(&ready, 1, 10) <= 0)
                continue;
            char buffer[2048];
            for (ssize_t size; (size = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
                got.emplace_back(buffer, static_cast<std::size_t>(size));
        }
        return got;
    }

    int descriptor = -1;
    int port = 0;
};

// A port no one listens on: the kernel's choice, given back.
std::string query(std::size_t size)
{
    std::string bytes = std::string("rally?") + std::string("\1\0\0\0", 4);
    bytes.resize(size, '\0');
    return bytes;
}

struct Failure {
    const char* what;
    std::vector<std::string> arguments;  // {PORT} is the port of the case
    std::vector<std::string> environment;
    std::string lines;                   // all of stderr
    bool holdPort;                       // another socket has the port
};

TEST(OnlineStart, EachFailureIsOneLineWithStatusOne)
{
    const std::vector<Failure> failures = {
        {"the port taken", {"--windowed", "--host={PORT}"}, {}, "rally: cannot listen on UDP port {PORT}: Address already in use\n",
         true},
        {"no one hosting", {"--windowed", "--join=127.0.0.1:{PORT}"}, {}, "rally: no game answered at 127.0.0.1:{PORT} within 5 s\n",
         false},
        {"no game on the local network", {"--windowed", "--join=:{PORT}"}, {"RALLY_LAN_QUERY_ADDRESS=127.0.0.1"},
         "rally: looking for a game on the local network (UDP port {PORT})\n"
         "rally: no game answered on the local network within 5 s\n",
         false},
        {"the query's address not one", {"--windowed", "--join"}, {"RALLY_LAN_QUERY_ADDRESS=here"},
         "rally: RALLY_LAN_QUERY_ADDRESS is not an IPv4 address: 'here'\n", false},
    };
    for (const Failure& failure : failures) {
        UdpSocket holder;
        const int port = failure.holdPort ? holder.port : freeUdpPort();
        const auto withPort = [port](std::string text) {
            for (std::size_t at; (at = text.find("{PORT}")) != std::string::npos;)
                text.replace(at, 6, std::to_string(port));
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : failure.arguments)
            arguments.push_back(withPort(argument));
        const GameDirectory directory("online-start");
        Program program(RALLY_PROGRAM, directory.path, failure.environment, arguments);
        const ProgramEnd end = program.waitForEnd(30);
        EXPECT_FALSE(end.timedOut) << failure.what;
        EXPECT_TRUE(end.exited) << failure.what;
        EXPECT_EQ(end.status, 1) << failure.what;
        EXPECT_EQ(end.errorOutput, withPort(failure.lines)) << failure.what;
    }
}

// The waiting host answers a query of the right size with a shorter answer
// naming its port, says nothing to any other, and no more than 20 times a
// second however many ask.
TEST(OnlineStart, TheWaitingHostAnswersTheLocalNetworkWithNoMoreThanItWasSent)
{
    const int port = freeUdpPort();
    const GameDirectory directory("online-start");
    Program host(RALLY_PROGRAM, directory.path, {}, {"--windowed", "--host=" + std::to_string(port)});
    const UdpSocket asker;
    std::vector<std::string> answers;
    int asked = 0;
    for (; asked < 100 && answers.empty() && host.running(); asked++) {
        asker.sendTo(port, query(16));
        answers = asker.receive(100);
    }
    // Queries sent while the host was still starting wait in its socket,
    // and each is answered once it looks: never more answers than queries.
    ASSERT_GE(answers.size(), 1u) << "the host answers" << describeEndOf(host);
    ASSERT_LE(answers.size(), std::size_t(asked)) << "more answers than queries";
    const std::string& answer = answers[0];
    ASSERT_EQ(answer.size(), 12u);
    EXPECT_EQ(answer.substr(0, 6), "rally!");
    EXPECT_EQ(static_cast<unsigned char>(answer[10]) | static_cast<unsigned char>(answer[11]) << 8, port);

    asker.receive(500);  // the answers to queries still on their way
    for (std::size_t size : {std::size_t(15), std::size_t(17), std::size_t(6)}) {
        asker.sendTo(port, query(size));
        EXPECT_TRUE(asker.receive(300).empty()) << "a query of " << size << " bytes";
    }

    // A burst: at most 20 answers a second, each shorter than its query.
    asker.receive(1100);  // a second of its own
    for (int i = 0; i < 100; i++)
        asker.sendTo(port, query(16));
    const std::vector<std::string> burst = asker.receive(500);
    EXPECT_GE(burst.size(), 1u);
    EXPECT_LE(burst.size(), 40u) << "two seconds' worth at most, whichever second the burst fell in";
    std::size_t bytes = 0;
    for (const std::string& each : burst)
        bytes += each.size();
    EXPECT_LT(bytes, 100u * 16u);
    EXPECT_TRUE(host.running()) << describeEndOf(host);
}

// An ENet endpoint of the test's own on 127.0.0.1, speaking rally's hello
// with another version.
class OtherVersion {
public:
    explicit OtherVersion(bool hosting)
    {
        enet_initialize();
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = static_cast<enet_uint16>(freeUdpPort());
        port = address.port;
        host = enet_host_create(hosting ? &address : nullptr, 1, 2, 0, 0);
    }
    ~OtherVersion()
    {
        enet_host_destroy(host);
        enet_deinitialize();
    }
    // The next event within `milliseconds`; type NONE when none came.
    ENetEvent next(int milliseconds)
    {
        ENetEvent event{};
        for (int waited = 0; waited < milliseconds; waited += 10)
            if (enet_host_service(host, &event, 10) > 0)
                return event;
        event.type = ENET_EVENT_TYPE_NONE;
        return event;
    }
    ENetHost* host = nullptr;
    int port = 0;
};

// A player of version 99 is refused by the host with its own version, and
// the host says so and waits on.
TEST(OnlineStart, AHostRefusesAnotherVersionNamingBoth)
{
    const int port = freeUdpPort();
    const GameDirectory directory("online-start");
    Program host(RALLY_PROGRAM, directory.path, {}, {"--windowed", "--host=" + std::to_string(port)});
    OtherVersion joiner(false);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port);
    // Until the host's frames run, its ENet does not answer.
    ENetEvent event{};
    for (int tries = 0; tries < 3 && event.type != ENET_EVENT_TYPE_DISCONNECT; tries++) {
        enet_host_connect(joiner.host, &address, 2, 0x52410000u | 99u);
        event = joiner.next(5000);
        if (event.type == ENET_EVENT_TYPE_CONNECT)
            event = joiner.next(5000);
    }
    ASSERT_EQ(event.type, ENET_EVENT_TYPE_DISCONNECT) << describeEndOf(host);
    EXPECT_EQ(event.data, 0x52410100u | 1u) << "refused with the host's version";
    EXPECT_TRUE(host.running()) << "the host waits on" << describeEndOf(host);
    kill(host.pid(), SIGTERM);
    const ProgramEnd end = host.waitForEnd(10);
    EXPECT_EQ(end.status, 0);
    EXPECT_NE(end.errorOutput.find(": it speaks protocol version 99, this game version 1\n"), std::string::npos)
        << end.errorOutput;
}

// A host of version 99 that takes the player all the same: the joiner
// refuses it from its side, naming both versions, and ends with status 1.
TEST(OnlineStart, AJoinerRefusesAHostOfAnotherVersionNamingBoth)
{
    OtherVersion host(true);
    const GameDirectory directory("online-start");
    Program joiner(RALLY_PROGRAM, directory.path, {},
                   {"--windowed", "--join=127.0.0.1:" + std::to_string(host.port)});
    ENetEvent event = host.next(20000);
    ASSERT_EQ(event.type, ENET_EVENT_TYPE_CONNECT) << describeEndOf(joiner);
    EXPECT_EQ(event.data, 0x52410000u | 1u) << "the joiner's hello";
    const enet_uint8 welcome[5] = {0x57, 99, 0, 0, 0};
    enet_peer_send(event.peer, 1, enet_packet_create(welcome, sizeof welcome, ENET_PACKET_FLAG_RELIABLE));
    // The joiner's inputs may come first; then its refusal.
    for (;;) {
        event = host.next(5000);
        if (event.type != ENET_EVENT_TYPE_RECEIVE)
            break;
        enet_packet_destroy(event.packet);
    }
    EXPECT_EQ(event.type, ENET_EVENT_TYPE_DISCONNECT);
    EXPECT_EQ(event.data, 0x52410100u | 1u) << "refused with the joiner's version";
    const ProgramEnd end = joiner.waitForEnd(10);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.errorOutput, "rally: the game at 127.0.0.1:" + std::to_string(host.port) +
                                   " speaks protocol version 99, this one version 1: both players need the same version\n");
}

}  // namespace
