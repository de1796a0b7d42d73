// Online play's start, with the real program on real UDP on this machine:
// a port that cannot be had, a game that no one hosts, no game on the local
// network, each said in one line with status 1; and a waiting host's answer
// to the local network's query, never more than it was sent.
#include "program_run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A UDP socket on 127.0.0.1, on a port of the kernel's choosing.
class UdpSocket {
public:
    UdpSocket()
    {
        descriptor = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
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
int freePort()
{
    UdpSocket probe;
    return probe.port;
}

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
        const int port = failure.holdPort ? holder.port : freePort();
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
    const int port = freePort();
    const GameDirectory directory("online-start");
    Program host(RALLY_PROGRAM, directory.path, {}, {"--windowed", "--host=" + std::to_string(port)});
    const UdpSocket asker;
    std::vector<std::string> answers;
    for (int tries = 0; tries < 100 && answers.empty() && host.running(); tries++) {
        asker.sendTo(port, query(16));
        answers = asker.receive(100);
    }
    ASSERT_EQ(answers.size(), 1u) << "the host answers" << describeEndOf(host);
    const std::string& answer = answers[0];
    ASSERT_EQ(answer.size(), 12u);
    EXPECT_EQ(answer.substr(0, 6), "rally!");
    EXPECT_EQ(static_cast<unsigned char>(answer[10]) | static_cast<unsigned char>(answer[11]) << 8, port);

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

}  // namespace
