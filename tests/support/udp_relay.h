// A UDP relay on this machine standing for the network between two players:
// a player sends to the relay's port instead of the game's, and the relay
// forwards each datagram to the game and each answer back, late, out of
// order, lost, twice or not at all, as a test sets it, each direction on its
// own. Each sender gets an outgoing socket of its own, as behind a router, so
// the game sees each player at an address of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include <netinet/in.h>

struct LinkFaults {
    int delayMilliseconds = 0;
    int jitterMilliseconds = 0;   // each datagram is late by a further 0..jitter, so they overtake each other
    double dropRate = 0;          // the chance that a datagram is lost
    double burstRate = 0;         // the chance that a burst of losses begins with a datagram
    int burstLength = 0;          // datagrams lost in a row in a burst
    double duplicateRate = 0;     // the chance that a datagram arrives twice, each copy late on its own
    bool cut = false;             // everything lost, including what is on its way
};

// A UDP socket bound to 127.0.0.1 on a port of the kernel's choosing, and
// that port in `port`; -1 where no socket can be had.
int loopbackUdpSocket(int& port);

// A UDP port on 127.0.0.1 that nobody uses now: the kernel's choice, given
// back.
int freeUdpPort();

enum class Direction { toGame, fromGame };

struct DirectionCounts {
    int received = 0;    // datagrams that came to the relay
    int delivered = 0;   // datagrams sent on, copies included
    int dropped = 0;     // lost, by chance, in bursts or to a cut
    int duplicated = 0;  // copies made
};

class UdpRelay {
public:
    // Listens on 127.0.0.1:listenPort (0: a free port) and forwards to
    // 127.0.0.1:gamePort. `seed` makes the chances repeatable. Throws
    // std::runtime_error when it cannot open its sockets.
    explicit UdpRelay(int gamePort, std::uint32_t seed = 1, int listenPort = 0);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    int port() const { return listenPort; }
    void setFaults(Direction direction, const LinkFaults& faults);
    void setFaults(const LinkFaults& bothWays);
    // Both directions cut, or back as they were set.
    void cut(bool cutOff);
    DirectionCounts counts(Direction direction) const;

private:
    struct Datagram {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;  // keeps datagrams due at once in the order they came
        int fromSocket;
        sockaddr_in to;
        Direction direction;
        std::vector<unsigned char> bytes;
        bool operator>(const Datagram& other) const
        {
            return due != other.due ? due > other.due : order > other.order;
        }
    };
    struct Peer {
        sockaddr_in address;
        int socket;  // its own socket towards the game
    };
    struct DirectionState {
        LinkFaults faults;
        int burstLeft = 0;
        DirectionCounts counts;
    };

    void run();
    void receive(int socket, Direction direction, const sockaddr_in* peerAddress);
    void deliverDue();
    int peerSocket(const sockaddr_in& address);

    int listenPort = 0;
    int listenSocket = -1;
    int wakeDescriptor = -1;  // an eventfd that ends the relay's thread
    sockaddr_in gameAddress{};
    std::vector<Peer> peers;  // only the relay's thread touches these
    std::priority_queue<Datagram, std::vector<Datagram>, std::greater<Datagram>> onTheirWay;
    std::uint64_t arrivals = 0;

    mutable std::mutex lock;  // guards what follows
    DirectionState states[2];
    std::mt19937 chances;

    std::thread thread;
};
