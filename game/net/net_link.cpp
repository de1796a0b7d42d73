#include "net/net_link.h"

#include "net/packet_codec.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(packetMaxBytes <= 64, "a received packet is kept in 64 bytes");

namespace {

// The hello is ENet's connect data, and the host's refusals its disconnect
// data: 'R', 'A', then what it is and the version.
constexpr std::uint32_t helloMagic = 0x52410000u;
constexpr std::uint32_t refusedVersion = helloMagic | 0x0100u;  // | the host's version
constexpr std::uint32_t refusedFull = helloMagic | 0x0200u;
constexpr std::uint32_t endedByPlayer = helloMagic | 0x0300u;
// The host's first packet to the player it took: a kind of its own, beyond
// the game's, and its version.
constexpr std::uint8_t welcomeKind = 0x57;
constexpr std::size_t welcomeSize = 5;

constexpr enet_uint8 unsequencedChannel = 0;
constexpr enet_uint8 reliableChannel = 1;
constexpr std::size_t channels = 2;
// The one player, and room to refuse a few others at once.
constexpr std::size_t hostPeers = 4;

constexpr std::uint32_t answerWithinMilliseconds = 5000;
// ENet's own patience with a silent peer, beyond the game's 10 s.
constexpr enet_uint32 peerTimeoutMilliseconds = 11000;
// A flood of datagrams costs a frame at most this many events.
constexpr int eventsPerService = 256;

// The local network's query and answer: the answer is never longer than the
// query, so that no one can use the host to send more than it received.
constexpr char queryMagic[6] = {'r', 'a', 'l', 'l', 'y', '?'};
constexpr char answerMagic[6] = {'r', 'a', 'l', 'l', 'y', '!'};
constexpr std::size_t querySize = 16;
constexpr std::size_t answerSize = 12;
static_assert(answerSize <= querySize, "an answer no longer than the query");
// At most this many answers a second, whoever asks.
constexpr int answersPerSecond = 20;

// What the host's interception of raw datagrams needs; ENet's callback has
// no room for a pointer of the game's.
struct QueryAnswering {
    bool on = false;
    enet_uint32 secondStart = 0;
    int answers = 0;
};
QueryAnswering answering;

void putWord(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int ENET_CALLBACK interceptQuery(ENetHost* host, ENetEvent*)
{
    if (host->receivedDataLength != querySize || std::memcmp(host->receivedData, queryMagic, sizeof queryMagic) != 0)
        return 0;
    // A query: answered while waiting for a player, dropped otherwise.
    if (!answering.on)
        return 1;
    const enet_uint32 now = enet_time_get();
    if (now - answering.secondStart >= 1000) {
        answering.secondStart = now;
        answering.answers = 0;
    }
    if (answering.answers >= answersPerSecond)
        return 1;
    answering.answers++;
    std::uint8_t answer[answerSize] = {};
    std::memcpy(answer, answerMagic, sizeof answerMagic);
    putWord(answer + 6, protocolVersion);
    answer[10] = static_cast<std::uint8_t>(host->address.port & 0xFF);
    answer[11] = static_cast<std::uint8_t>(host->address.port >> 8);
    ENetBuffer buffer;
    buffer.data = answer;
    buffer.dataLength = sizeof answer;
    enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
    return 1;
}

std::string addressText(const ENetAddress& address)
{
    char ip[64] = "?";
    enet_address_get_host_ip(&address, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(address.port);
}

void sayLine(const std::string& line)
{
    std::fprintf(stderr, "rally: %s\n", line.c_str());
}

bool startEnet(std::string& failure)
{
    static bool started = false;
    if (started)
        return true;
    if (enet_initialize() != 0) {
        failure = "cannot start ENet, the network library";
        return false;
    }
    std::atexit(enet_deinitialize);
    started = true;
    return true;
}

void limitHost(ENetHost* host)
{
    // The game's packets are a few dozen bytes: nothing received may hold
    // more than this.
    host->maximumPacketSize = 1024;
    host->maximumWaitingData = 16 * 1024;
}

void tunePeer(ENetPeer* peer)
{
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, peerTimeoutMilliseconds, peerTimeoutMilliseconds);
}

// Once connected (ENet refuses a connection whose throttle changed on the
// way): ENet's throttle drops unreliable packets as the round trip varies,
// and the game's inputs are repeated until acknowledged, every one counts.
void keepEveryPacket(ENetPeer* peer)
{
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
}

}  // namespace

NetLink::~NetLink()
{
    answering.on = false;
    if (searchSocket >= 0)
        enet_socket_destroy(searchSocket);
    if (enetHost != nullptr)
        enet_host_destroy(enetHost);
}

bool NetLink::startHost(const void* address, std::size_t peers, std::string& failure)
{
    if (!startEnet(failure))
        return false;
    errno = 0;
    enetHost = enet_host_create(static_cast<const ENetAddress*>(address), peers, channels, 0, 0);
    if (enetHost == nullptr) {
        const int error = errno;
        failure = "cannot open a UDP socket";
        if (error != 0)
            failure += std::string(": ") + std::strerror(error);
        return false;
    }
    limitHost(enetHost);
    return true;
}

bool NetLink::host(int port, std::string& failure)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    if (!startHost(&address, hostPeers, failure)) {
        failure = "cannot listen on UDP port " + std::to_string(port) +
                  failure.substr(std::strlen("cannot open a UDP socket"));
        return false;
    }
    enetHost->intercept = interceptQuery;
    answering.on = true;
    hosting = true;
    listenPort = port;
    linkPhase = LinkPhase::waiting;
    phaseStart = enet_time_get();
    std::string line = "waiting for a player on UDP port " + std::to_string(port) + " (this machine:";
    const std::vector<std::string> addresses = localAddresses();
    for (std::size_t i = 0; i < addresses.size(); i++)
        line += (i == 0 ? " " : ", ") + addresses[i];
    sayLine(line + ")");
    return true;
}

bool NetLink::join(const std::string& name, int port, std::string& failure)
{
    if (!startEnet(failure))
        return false;
    ENetAddress address;
    if (enet_address_set_host(&address, name.c_str()) != 0) {
        failure = "cannot find the address of '" + name + "'";
        return false;
    }
    address.port = static_cast<enet_uint16>(port);
    if (enetHost == nullptr && !startHost(nullptr, 1, failure))
        return false;
    peer = enet_host_connect(enetHost, &address, channels, helloMagic | protocolVersion);
    if (peer == nullptr) {
        failure = "cannot start joining " + addressText(address);
        return false;
    }
    tunePeer(peer);
    joinedText = addressText(address);
    listenPort = port;
    linkPhase = LinkPhase::connecting;
    phaseStart = enet_time_get();
    return true;
}

bool NetLink::lookForGame(int port, std::string& failure)
{
    if (!startEnet(failure))
        return false;
    // Tests, and players on a network without broadcasts, name the one
    // address to ask.
    if (const char* only = std::getenv("RALLY_LAN_QUERY_ADDRESS"); only != nullptr && *only != '\0') {
        in_addr address{};
        if (inet_pton(AF_INET, only, &address) != 1) {
            failure = "RALLY_LAN_QUERY_ADDRESS is not an IPv4 address: '" + std::string(only) + "'";
            return false;
        }
        queryAddresses.push_back(address.s_addr);
    } else {
        ifaddrs* interfaces = nullptr;
        if (getifaddrs(&interfaces) == 0) {
            for (ifaddrs* each = interfaces; each != nullptr; each = each->ifa_next)
                if (each->ifa_addr != nullptr && each->ifa_addr->sa_family == AF_INET &&
                    (each->ifa_flags & IFF_BROADCAST) != 0 && (each->ifa_flags & IFF_UP) != 0 &&
                    each->ifa_broadaddr != nullptr)
                    queryAddresses.push_back(reinterpret_cast<sockaddr_in*>(each->ifa_broadaddr)->sin_addr.s_addr);
            freeifaddrs(interfaces);
        }
        if (queryAddresses.empty())
            queryAddresses.push_back(htonl(INADDR_BROADCAST));
    }
    searchSocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (searchSocket < 0) {
        failure = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return false;
    }
    enet_socket_set_option(searchSocket, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(searchSocket, ENET_SOCKOPT_BROADCAST, 1);
    searchPort = port;
    linkPhase = LinkPhase::looking;
    phaseStart = enet_time_get();
    lastQuery = phaseStart - 1000;
    sayLine("looking for a game on the local network (UDP port " + std::to_string(port) + ")");
    return true;
}

void NetLink::serviceLooking()
{
    const enet_uint32 now = enet_time_get();
    // Asked again each second, in case a query was lost.
    if (now - lastQuery >= 1000) {
        lastQuery = now;
        std::uint8_t query[querySize] = {};
        std::memcpy(query, queryMagic, sizeof queryMagic);
        putWord(query + 6, protocolVersion);
        for (std::uint32_t each : queryAddresses) {
            ENetAddress address;
            address.host = each;
            address.port = static_cast<enet_uint16>(searchPort);
            ENetBuffer buffer;
            buffer.data = query;
            buffer.dataLength = sizeof query;
            enet_socket_send(searchSocket, &address, &buffer, 1);
        }
    }
    for (int i = 0; i < eventsPerService; i++) {
        std::uint8_t answer[querySize + 1];
        ENetAddress from;
        ENetBuffer buffer;
        buffer.data = answer;
        buffer.dataLength = sizeof answer;
        const int size = enet_socket_receive(searchSocket, &from, &buffer, 1);
        if (size <= 0)
            break;
        if (static_cast<std::size_t>(size) != answerSize || std::memcmp(answer, answerMagic, sizeof answerMagic) != 0)
            continue;
        // The game answers from the port it plays on.
        const int port = answer[10] | answer[11] << 8;
        if (port != from.port || port == 0)
            continue;
        enet_socket_destroy(searchSocket);
        searchSocket = -1;
        sayLine("found a game at " + addressText(from));
        char ip[64] = "";
        enet_address_get_host_ip(&from, ip, sizeof ip);
        std::string failure;
        if (!join(ip, port, failure)) {
            end(1, failure);
        }
        return;
    }
    if (now - phaseStart >= answerWithinMilliseconds) {
        end(1, "no game answered on the local network within 5 s");
    }
}

void NetLink::service()
{
    // The 5 s of looking or joining count from the first frame, the screen
    // opened: a slow start-up takes none of them.
    if (!serviced) {
        serviced = true;
        phaseStart = enet_time_get();
        lastQuery = phaseStart - 1000;
    }
    if (linkPhase == LinkPhase::looking) {
        serviceLooking();
        return;
    }
    if (enetHost == nullptr || linkPhase == LinkPhase::over)
        return;
    ENetEvent event;
    for (int events = 0; events < eventsPerService && linkPhase != LinkPhase::over; events++) {
        if (enet_host_service(enetHost, &event, 0) <= 0)
            break;
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            handleConnect(event.peer, event.data);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            handleDisconnect(event.peer, event.data);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (event.peer == peer && linkPhase == LinkPhase::connecting) {
                takeWelcome(event.packet->data, event.packet->dataLength);
            } else if (event.peer == peer && linkPhase == LinkPhase::playing) {
                lastHeard = enet_time_get();
                heardAny = true;
                if (event.packet->dataLength <= sizeof(Received::data) && received.size() < receivedRoom) {
                    Received packet;
                    std::memcpy(packet.data, event.packet->data, event.packet->dataLength);
                    packet.size = event.packet->dataLength;
                    received.push_back(packet);
                }
            }
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    if (linkPhase == LinkPhase::connecting && enet_time_get() - phaseStart >= answerWithinMilliseconds) {
        end(1, "no game answered at " + joinedText + " within 5 s");
    }
}

void NetLink::takeWelcome(const std::uint8_t* data, std::size_t size)
{
    // Anything before the welcome (inputs overtaking it) is said again.
    if (size != welcomeSize || data[0] != welcomeKind)
        return;
    std::uint32_t version = 0;
    for (int i = 0; i < 4; i++)
        version |= static_cast<std::uint32_t>(data[1 + i]) << (8 * i);
    if (version != protocolVersion) {
        // A host that took this player although the versions differ: refused
        // from this side too.
        enet_peer_disconnect(peer, refusedVersion | protocolVersion);
        enet_host_flush(enetHost);
        peer = nullptr;
        end(1, "the game at " + joinedText + " speaks protocol version " + std::to_string(version) + ", this one version " +
                   std::to_string(protocolVersion) + ": both players need the same version");
        return;
    }
    linkPhase = LinkPhase::playing;
    lastHeard = enet_time_get();
    heardAny = true;
    sayLine("joined the game at " + joinedText + ": this machine plays the right paddle");
}

void NetLink::handleConnect(ENetPeer* newPeer, std::uint32_t data)
{
    if (!hosting) {
        // The host answered; it takes this player with its first packet.
        if (newPeer == peer)
            keepEveryPacket(peer);
        return;
    }
    const std::string from = addressText(newPeer->address);
    if (peer != nullptr || linkPhase != LinkPhase::waiting) {
        sayLine("refused a player from " + from + ": the game already has two players");
        enet_peer_disconnect(newPeer, refusedFull);
        return;
    }
    if ((data & 0xFFFF0000u) != helloMagic || (data & 0xFFFFu) != protocolVersion) {
        if ((data & 0xFFFF0000u) == helloMagic)
            sayLine("refused a player from " + from + ": it speaks protocol version " + std::to_string(data & 0xFFFFu) +
                    ", this game version " + std::to_string(protocolVersion));
        else
            sayLine("refused a connection from " + from + ": it is not a game of rally");
        enet_peer_disconnect(newPeer, refusedVersion | protocolVersion);
        return;
    }
    peer = newPeer;
    tunePeer(peer);
    keepEveryPacket(peer);
    // The welcome: the joiner checks the version from its side too.
    std::uint8_t welcome[welcomeSize] = {welcomeKind};
    for (int i = 0; i < 4; i++)
        welcome[1 + i] = static_cast<std::uint8_t>(protocolVersion >> (8 * i));
    send(welcome, sizeof welcome, true);
    answering.on = false;
    linkPhase = LinkPhase::playing;
    lastHeard = enet_time_get();
    heardAny = true;
    sayLine("a player joined from " + from + ": this machine plays the left paddle");
}

void NetLink::handleDisconnect(ENetPeer* gone, std::uint32_t data)
{
    if (gone != peer)
        return;  // a player refused
    peer = nullptr;
    if (linkPhase == LinkPhase::connecting) {
        if (data == refusedFull)
            end(1, "the game at " + joinedText + " already has two players");
        else if ((data & 0xFFFFFF00u) == refusedVersion)
            end(1, "the game at " + joinedText + " speaks protocol version " + std::to_string(data & 0xFFu) +
                       ", this one version " + std::to_string(protocolVersion) + ": both players need the same version");
        else
            end(1, "no game answered at " + joinedText + " within 5 s");
        return;
    }
    if (data == endedByPlayer) {
        endedByOther = true;
        end(0, "the other player ended the game");
        return;
    }
    if ((data & 0xFFFFFF00u) == refusedVersion) {
        end(1, "the player at " + addressText(gone->address) + " refused this game: it speaks protocol version " +
                   std::to_string(data & 0xFFu) + ", this game version " + std::to_string(protocolVersion));
        return;
    }
    end(1, "the link to the other player is gone");
}

void NetLink::end(int status, const std::string& line)
{
    answering.on = false;
    endStatus = status;
    endLine = line;
    linkPhase = LinkPhase::over;
}

void NetLink::giveUp(int status)
{
    if (peer != nullptr)
        enet_peer_reset(peer);
    peer = nullptr;
    end(status, "");
}

bool NetLink::takeReceived(std::uint8_t* data, std::size_t room, std::size_t& size)
{
    while (receivedTaken < received.size()) {
        const Received& packet = received[receivedTaken++];
        if (packet.size > room)
            continue;
        std::memcpy(data, packet.data, packet.size);
        size = packet.size;
        return true;
    }
    received.clear();
    receivedTaken = 0;
    return false;
}

std::uint32_t NetLink::quietMilliseconds() const
{
    return heardAny ? enet_time_get() - lastHeard : 0;
}

void NetLink::send(const std::uint8_t* data, std::size_t size, bool reliable)
{
    if (peer == nullptr || linkPhase == LinkPhase::over)
        return;
    ENetPacket* packet =
        enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr)
        return;
    if (enet_peer_send(peer, reliable ? reliableChannel : unsequencedChannel, packet) != 0)
        enet_packet_destroy(packet);
    enet_host_flush(enetHost);
}

void NetLink::sendEnd(const std::uint8_t* notice, std::size_t size)
{
    if (peer == nullptr || enetHost == nullptr || linkPhase == LinkPhase::over) {
        end(0, "");
        return;
    }
    // The notice reliably, and, as ENet resends it only as its estimate of
    // the round trip allows (early in a game half a second), copies of it
    // unsequenced every 100 ms, so that a datagram or two lost do not lose
    // the end: until the other has acknowledged all that was sent, for at
    // most a second. ENet sends nothing more once a disconnection is asked
    // for, so that comes last.
    send(notice, size, true);
    const enet_uint32 start = enet_time_get();
    enet_uint32 copies = 0;
    ENetEvent event;
    bool gone = false;
    while (!gone && enet_time_get() - start < 1000) {
        if ((enet_time_get() - start) / 100 >= copies) {
            copies++;
            send(notice, size, false);
        }
        const int got = enet_host_service(enetHost, &event, 20);
        if (got < 0)
            break;
        if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        gone = got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer;
        if (enet_list_empty(&peer->sentReliableCommands) && enet_list_empty(&peer->outgoingCommands))
            break;
    }
    if (!gone) {
        enet_peer_disconnect(peer, endedByPlayer);
        const enet_uint32 asked = enet_time_get();
        while (enet_time_get() - asked < 200) {
            const int got = enet_host_service(enetHost, &event, 20);
            if (got < 0 || (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer))
                break;
            if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }
    peer = nullptr;
    end(0, "");
}

LinkCounts NetLink::counts() const
{
    LinkCounts counted;
    if (enetHost != nullptr) {
        counted.bytesSent = enetHost->totalSentData;
        counted.bytesReceived = enetHost->totalReceivedData;
        counted.packetsSent = enetHost->totalSentPackets;
        counted.packetsReceived = enetHost->totalReceivedPackets;
    }
    return counted;
}

std::vector<std::string> localAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (ifaddrs* each = interfaces; each != nullptr; each = each->ifa_next) {
            if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET ||
                (each->ifa_flags & IFF_LOOPBACK) != 0 || (each->ifa_flags & IFF_UP) == 0)
                continue;
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(each->ifa_addr)->sin_addr, text, sizeof text);
            addresses.push_back(text);
        }
        freeifaddrs(interfaces);
    }
    if (addresses.empty())
        addresses.push_back("127.0.0.1");
    return addresses;
}
