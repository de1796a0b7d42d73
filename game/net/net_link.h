// The link between the two games, through ENet: the host waits for one
// player on its UDP port and answers the local network's queries for a
// game; the other joins it by name or address, or finds it on the local
// network first. Each says in one line on stderr what happened to the link.
// What travels over it is the game's (net/packet_codec.h); this carries it.
#pragma once

#include "net/online_choice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

// Raised whenever what the two games send each other changes.
constexpr std::uint32_t protocolVersion = 1;

enum class LinkPhase {
    waiting,     // the host, for a player
    looking,     // the joiner, for a game on the local network
    connecting,  // the joiner, for the host's answer
    playing,     // one player each side
    over,        // the link ended: see overStatus()
};

// Bytes and packets sent and received, as ENet counts them (its own headers
// included, UDP's and IP's not).
struct LinkCounts {
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t packetsSent = 0;
    std::uint64_t packetsReceived = 0;
};

class NetLink {
public:
    NetLink() = default;
    ~NetLink();
    NetLink(const NetLink&) = delete;
    NetLink& operator=(const NetLink&) = delete;

    // Waits on UDP `port` of every address. False with `failure` (one line
    // without "rally: ") when the port cannot be had.
    bool host(int port, std::string& failure);
    // Joins the game at `name` (a name or an IPv4 address) and `port`; the
    // name is looked up here. False with `failure` when it cannot be.
    bool join(const std::string& name, int port, std::string& failure);
    // Asks the local network for a game on `port` for 5 s, then joins the
    // first that answers.
    bool lookForGame(int port, std::string& failure);

    // Once a frame: sends what is queued, takes what came, and moves the
    // link on, each change said in one line. Bounded: a flood of datagrams
    // costs a frame no more than a few hundred of them.
    void service();

    LinkPhase phase() const { return linkPhase; }
    // Once over: the status the game ends with, and whether the other
    // player ended the game.
    int overStatus() const { return endStatus; }
    // The line that says why (without "rally: "), empty where the game's
    // own player ended it.
    const std::string& overLine() const { return endLine; }
    bool otherEnded() const { return endedByOther; }
    bool isHost() const { return hosting; }
    int port() const { return listenPort; }

    // A packet the other player sent, taken since the last call: false when
    // none is left. Packets larger than `room` are dropped on arrival.
    bool takeReceived(std::uint8_t* data, std::size_t room, std::size_t& size);
    // Milliseconds on ENet's clock since anything last came from the other
    // player (0 before play).
    std::uint32_t quietMilliseconds() const;

    // Sends one packet: `reliable` ones on a channel of their own, the others
    // unsequenced, never waiting on one lost.
    void send(const std::uint8_t* data, std::size_t size, bool reliable);
    // Tells the other that this player ended the game, and waits (at most
    // a second) for it to be heard.
    void sendEnd(const std::uint8_t* notice, std::size_t size);
    // The link ends here, with `status`, as when the other went quiet too
    // long; the line is the caller's.
    void giveUp(int status);

    LinkCounts counts() const;

private:
    void serviceLooking();
    void handleConnect(_ENetPeer* peer, std::uint32_t data);
    void handleDisconnect(_ENetPeer* peer, std::uint32_t data);
    void end(int status, const std::string& line);
    bool startHost(const void* address, std::size_t peers, std::string& failure);

    _ENetHost* enetHost = nullptr;
    _ENetPeer* peer = nullptr;  // the other player, or the host being joined
    LinkPhase linkPhase = LinkPhase::over;
    bool hosting = false;
    int listenPort = 0;
    int endStatus = 0;
    bool endedByOther = false;
    std::string endLine;
    std::string joinedText;  // "ADDR:PORT" of the game joined
    std::uint32_t phaseStart = 0;
    std::uint32_t lastHeard = 0;
    bool heardAny = false;
    // The local network's search.
    int searchSocket = -1;
    std::uint32_t lastQuery = 0;
    std::vector<std::uint32_t> queryAddresses;  // network order
    int searchPort = 0;
    // What came from the other player, waiting to be taken.
    static constexpr int receivedRoom = 128;
    struct Received {
        std::uint8_t data[64];
        std::size_t size;
    };
    std::vector<Received> received;
    std::size_t receivedTaken = 0;
};

// This machine's IPv4 addresses a player elsewhere may join, loopback only
// where there is no other.
std::vector<std::string> localAddresses();
