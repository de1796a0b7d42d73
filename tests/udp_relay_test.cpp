// The tests' UDP relay, through real sockets on this machine: a "player"
// socket sends numbered, timed datagrams to the relay and a "game" socket
// takes them (or the other way round), and what arrived says whether the
// relay was late, shuffled, lost, doubled and cut as it was told.
#include "udp_relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

class Endpoint {
public:
    Endpoint()
    {
        descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Room for all a case sends, however late the test reads it.
        const int room = 1 << 20;
        setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (descriptor < 0 || bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot open a UDP socket on 127.0.0.1");
        socklen_t size = sizeof address;
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size);
        boundPort = ntohs(address.sin_port);
    }
    ~Endpoint() { close(descriptor); }
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    int port() const { return boundPort; }

    void sendTo(const sockaddr_in& to, std::uint32_t number)
    {
        unsigned char bytes[12];
        const std::int64_t sent = nowMicroseconds();
        std::memcpy(bytes, &number, 4);
        std::memcpy(bytes + 4, &sent, 8);
        ASSERT_EQ(sendto(descriptor, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(sizeof bytes));
    }
    void sendToPort(int port, std::uint32_t number)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendTo(to, number);
    }

    struct Arrival {
        std::uint32_t number;
        double milliseconds;  // on its way
    };
    // Whatever arrives within `seconds`, or the first `enough` of it; the
    // sender of the last one in `from`.
    std::vector<Arrival> receiveFor(double seconds, sockaddr_in* from = nullptr, std::size_t enough = SIZE_MAX)
    {
        return receive(nullptr, seconds, from, enough);
    }
    // Whatever arrives until `seconds` after `sending` is over.
    std::vector<Arrival> receiveAfter(const std::atomic<bool>& sending, double seconds)
    {
        return receive(&sending, seconds, nullptr, SIZE_MAX);
    }

private:
    std::vector<Arrival> receive(const std::atomic<bool>* sending, double seconds, sockaddr_in* from,
                                 std::size_t enough)
    {
        std::vector<Arrival> arrivals;
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (sending != nullptr && *sending)
                deadline = Clock::now() + std::chrono::duration<double>(seconds);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || arrivals.size() >= enough)
                return arrivals;
            pollfd watched = {descriptor, POLLIN, 0};
            if (poll(&watched, 1, static_cast<int>(std::min<long long>(left, 10))) <= 0)
                continue;
            unsigned char bytes[64];
            sockaddr_in sender{};
            socklen_t size = sizeof sender;
            if (recvfrom(descriptor, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&sender), &size) != 12)
                continue;
            std::uint32_t number = 0;
            std::int64_t sent = 0;
            std::memcpy(&number, bytes, 4);
            std::memcpy(&sent, bytes + 4, 8);
            arrivals.push_back({number, static_cast<double>(nowMicroseconds() - sent) / 1000.0});
            if (from != nullptr)
                *from = sender;
        }
    }

    int descriptor = -1;
    int boundPort = 0;
};

// What came of `sent` datagrams numbered 0 to sent - 1.
struct Outcome {
    int sent = 0;
    int distinct = 0;
    int copies = 0;          // arrivals beyond the first of a number
    int overtaken = 0;       // arrivals after a higher number had arrived
    double fastest = 0;      // milliseconds on the way
    double median = 0;
    double slowest = 0;
    std::vector<int> lossRuns;  // lengths of the runs of numbers that never arrived, but for one at the end
};

Outcome outcomeOf(int sent, const std::vector<Endpoint::Arrival>& arrivals)
{
    Outcome outcome;
    outcome.sent = sent;
    std::map<std::uint32_t, int> seen;
    std::uint32_t highest = 0;
    bool any = false;
    std::vector<double> times;
    for (const Endpoint::Arrival& arrival : arrivals) {
        if (seen[arrival.number]++ > 0)
            outcome.copies++;
        if (any && arrival.number < highest)
            outcome.overtaken++;
        highest = any ? std::max(highest, arrival.number) : arrival.number;
        any = true;
        times.push_back(arrival.milliseconds);
    }
    outcome.distinct = static_cast<int>(seen.size());
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        outcome.fastest = times.front();
        outcome.median = times[times.size() / 2];
        outcome.slowest = times.back();
    }
    int run = 0;
    for (int number = 0; number < sent; number++) {
        if (seen.count(static_cast<std::uint32_t>(number)) == 0) {
            run++;
        } else if (run > 0) {
            outcome.lossRuns.push_back(run);
            run = 0;
        }
    }
    // A run at the end may have been cut short by the end of the sending.
    if (run == sent)
        outcome.lossRuns.push_back(run);
    return outcome;
}

std::string describe(const Outcome& outcome)
{
    return std::to_string(outcome.distinct) + " of " + std::to_string(outcome.sent) + " arrived, " +
           std::to_string(outcome.copies) + " copies, " + std::to_string(outcome.overtaken) + " overtaken, " +
           std::to_string(outcome.lossRuns.size()) + " runs lost, on the way " + std::to_string(outcome.fastest) +
           " / " + std::to_string(outcome.median) + " / " + std::to_string(outcome.slowest) +
           " ms (fastest / median / slowest)";
}

// Sends `count` datagrams, one every 0.5 ms, from the player through the
// relay to the game (or back), and says what arrived.
Outcome sendThrough(UdpRelay& relay, Endpoint& player, Endpoint& game, Direction direction, int count,
                    double waitSeconds)
{
    std::vector<Endpoint::Arrival> arrivals;
    if (direction == Direction::toGame) {
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            for (int number = 0; number < count; number++) {
                player.sendToPort(relay.port(), static_cast<std::uint32_t>(number));
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            sending = false;
        });
        arrivals = game.receiveAfter(sending, waitSeconds);
        sender.join();
    } else {
        // The game learns the player's address (the relay's socket for them)
        // from a first datagram, sent with no faults that way.
        const LinkFaults towards;
        relay.setFaults(Direction::toGame, towards);
        player.sendToPort(relay.port(), 0);
        sockaddr_in playerSeen{};
        const std::vector<Endpoint::Arrival> first = game.receiveFor(1.0, &playerSeen, 1);
        if (first.size() != 1)
            return Outcome{};
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            for (int number = 0; number < count; number++) {
                game.sendTo(playerSeen, static_cast<std::uint32_t>(number));
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            sending = false;
        });
        arrivals = player.receiveAfter(sending, waitSeconds);
        sender.join();
    }
    return outcomeOf(count, arrivals);
}

struct Case {
    const char* name;
    Direction direction;
    LinkFaults faults;      // that way; the other way has none
    double lossLow, lossHigh;  // the share lost
    int delayLow, delayHigh;   // milliseconds on the way: the fastest at least, the median at most
    bool overtaking;        // whether some arrive after later ones
    double copiesLow, copiesHigh;  // copies, as a share of those sent
    int shortestLossRun;    // no run of losses shorter than this
};

// Under load the machine adds its own lateness, never less: the upper bounds
// of the delays are generous, the lower ones exact.
const Case cases[] = {
    {"clean", Direction::toGame, {}, 0, 0, 0, 30, false, 0, 0, 0},
    {"late", Direction::toGame, {40, 0, 0, 0, 0, 0, false}, 0, 0, 40, 90, false, 0, 0, 0},
    {"late back", Direction::fromGame, {75, 0, 0, 0, 0, 0, false}, 0, 0, 75, 125, false, 0, 0, 0},
    {"jittery", Direction::toGame, {20, 30, 0, 0, 0, 0, false}, 0, 0, 20, 85, true, 0, 0, 0},
    {"jittery back", Direction::fromGame, {20, 30, 0, 0, 0, 0, false}, 0, 0, 20, 85, true, 0, 0, 0},
    {"lossy", Direction::toGame, {0, 0, 0.1, 0, 0, 0, false}, 0.06, 0.14, 0, 30, false, 0, 0, 1},
    {"lossy back", Direction::fromGame, {0, 0, 0.03, 0, 0, 0, false}, 0.01, 0.06, 0, 30, false, 0, 0, 1},
    {"bursts", Direction::toGame, {0, 0, 0, 0.01, 10, 0, false}, 0.03, 0.16, 0, 30, false, 0, 0, 10},
    {"doubled", Direction::toGame, {5, 5, 0, 0, 0, 0.1, false}, 0, 0, 5, 60, true, 0.06, 0.14, 0},
    {"doubled back", Direction::fromGame, {0, 0, 0, 0, 0, 0.2, false}, 0, 0, 0, 30, false, 0.15, 0.25, 0},
    {"cut", Direction::toGame, {0, 0, 0, 0, 0, 0, true}, 1, 1, 0, 0, false, 0, 0, 1},
    {"cut back", Direction::fromGame, {0, 0, 0, 0, 0, 0, true}, 1, 1, 0, 0, false, 0, 0, 1},
};

TEST(UdpRelay, DelaysShufflesLosesDoublesAndCutsEachWayAsTold)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint player;
        Endpoint game;
        UdpRelay relay(game.port(), 29);
        relay.setFaults(c.direction, c.faults);
        // The other way goes clean, whatever this one does.
        const Direction other = c.direction == Direction::toGame ? Direction::fromGame : Direction::toGame;
        relay.setFaults(other, LinkFaults{});
        const int count = 1000;
        const Outcome outcome = sendThrough(relay, player, game, c.direction, count, 0.3);
        std::cout << c.name << ": " << describe(outcome) << "\n";

        const double lost = 1.0 - static_cast<double>(outcome.distinct) / count;
        EXPECT_GE(lost, c.lossLow) << describe(outcome);
        EXPECT_LE(lost, c.lossHigh) << describe(outcome);
        if (outcome.distinct > 0) {
            EXPECT_GE(outcome.fastest, c.delayLow) << describe(outcome);
            EXPECT_LE(outcome.median, c.delayHigh) << describe(outcome);
        }
        if (c.overtaking) {
            EXPECT_GT(outcome.overtaken, 0) << describe(outcome);
        } else {
            EXPECT_EQ(outcome.overtaken, 0) << describe(outcome);
        }
        EXPECT_GE(outcome.copies, c.copiesLow * count) << describe(outcome);
        EXPECT_LE(outcome.copies, c.copiesHigh * count) << describe(outcome);
        for (const int run : outcome.lossRuns)
            EXPECT_GE(run, c.shortestLossRun) << describe(outcome);
        if (c.faults.burstLength > 0) {
            EXPECT_GE(outcome.lossRuns.size(), 3u) << describe(outcome);
        }

        const DirectionCounts counted = relay.counts(c.direction);
        EXPECT_EQ(counted.received, count);
        EXPECT_EQ(counted.delivered, outcome.distinct + outcome.copies);
        EXPECT_EQ(counted.duplicated, outcome.copies);
    }
}

// A cut loses what is already on its way too, and the link comes back as it was.
TEST(UdpRelay, CutLosesWhatIsOnItsWayAndTheLinkComesBack)
{
    Endpoint player;
    Endpoint game;
    UdpRelay relay(game.port(), 7);
    relay.setFaults(LinkFaults{100, 0, 0, 0, 0, 0, false});
    for (std::uint32_t number = 0; number < 20; number++)
        player.sendToPort(relay.port(), number);
    relay.cut(true);
    EXPECT_TRUE(game.receiveFor(0.3).empty());
    for (std::uint32_t number = 20; number < 40; number++)
        player.sendToPort(relay.port(), number);
    EXPECT_TRUE(game.receiveFor(0.3).empty());
    relay.cut(false);
    for (std::uint32_t number = 40; number < 60; number++)
        player.sendToPort(relay.port(), number);
    const Outcome outcome = outcomeOf(60, game.receiveFor(0.5));
    EXPECT_EQ(outcome.distinct, 20) << describe(outcome);
    EXPECT_GE(outcome.fastest, 100) << "the delay is set again after the cut: " << describe(outcome);
    EXPECT_EQ(relay.counts(Direction::toGame).dropped, 40);
}

// Two players through one relay are two addresses to the game, and each
// answer goes back to the one it was meant for.
TEST(UdpRelay, EachPlayerIsAnAddressOfTheirOwn)
{
    Endpoint first;
    Endpoint second;
    Endpoint game;
    UdpRelay relay(game.port(), 3);
    sockaddr_in firstSeen{};
    sockaddr_in secondSeen{};
    first.sendToPort(relay.port(), 1);
    ASSERT_EQ(game.receiveFor(0.5, &firstSeen, 1).size(), 1u);
    second.sendToPort(relay.port(), 2);
    ASSERT_EQ(game.receiveFor(0.5, &secondSeen, 1).size(), 1u);
    EXPECT_NE(firstSeen.sin_port, secondSeen.sin_port);
    game.sendTo(secondSeen, 22);
    game.sendTo(firstSeen, 11);
    const std::vector<Endpoint::Arrival> toFirst = first.receiveFor(0.3);
    const std::vector<Endpoint::Arrival> toSecond = second.receiveFor(0.1);
    ASSERT_EQ(toFirst.size(), 1u);
    ASSERT_EQ(toSecond.size(), 1u);
    EXPECT_EQ(toFirst[0].number, 11u);
    EXPECT_EQ(toSecond[0].number, 22u);
    // Whoever else sends to a player's socket is not passed on.
    Endpoint stranger;
    stranger.sendTo(firstSeen, 33);
    EXPECT_TRUE(first.receiveFor(0.2).empty());
}

}  // namespace
