/*
 * Forwards UDP datagrams between senders and a game port on loopback, with loss, delay and
 * duplication applied on the way. The constructor starts one thread, which polls the listening
 * socket, a socket for each sender and an eventfd. What it reads is counted, then dropped or
 * queued with a due time, and the queue is emptied as those times pass. Callers change the faults
 * and read the counts from their own threads, so the states are touched under the lock, which is
 * not held while sending.
 */
#include "udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

// The port is zeroed first, so a failed socket call leaves 0 there beside the -1 returned. On
// success the caller owns the descriptor and must close it.
int loopbackUdpSocket(int& port)
{
    port = 0;
    const int descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    if (descriptor < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return descriptor;
}

int freeUdpPort()
{
    int port = 0;
    const int probe = loopbackUdpSocket(port);
    if (probe >= 0)
        close(probe);
    return port;
}

namespace {

// More on their way than any game sends in a test means a flood: the rest is lost.
constexpr std::size_t mostOnTheirWay = 100000;
// Players seen at once; past that, a datagram from a new one is lost.
constexpr std::size_t mostPeers = 64;

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Non-blocking matters here: receive() reads until recvfrom fails, and a blocking socket would
// hang the relay's thread there. Port 0 lets the kernel choose, as the senders' own sockets do.
int boundSocket(int port)
{
    const int socketDescriptor = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketDescriptor < 0)
        throw std::runtime_error(std::string("udp relay: no socket: ") + std::strerror(errno));
    // Room for a second's datagrams while this thread waits its turn on a busy machine.
    const int room = 1 << 20;
    setsockopt(socketDescriptor, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    setsockopt(socketDescriptor, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    const sockaddr_in address = loopbackAddress(port);
    if (bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        close(socketDescriptor);
        throw std::runtime_error("udp relay: cannot listen on port " + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
    return socketDescriptor;
}

int boundPort(int socketDescriptor)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(socketDescriptor, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

int index(Direction direction)
{
    return direction == Direction::toGame ? 0 : 1;
}

}  // namespace

UdpRelay::UdpRelay(int gamePort, std::uint32_t seed, int port) : chances(seed)
{
    gameAddress = loopbackAddress(gamePort);
    listenSocket = boundSocket(port);
    listenPort = boundPort(listenSocket);
    wakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor < 0) {
        // A constructor that throws never reaches its destructor, so the listening socket has to
        // be closed here.
        close(listenSocket);
        throw std::runtime_error(std::string("udp relay: no eventfd: ") + std::strerror(errno));
    }
    // Started last, because run() uses the sockets, the eventfd and the game's address at once.
    thread = std::thread([this] { run(); });
}

UdpRelay::~UdpRelay()
{
    const std::uint64_t one = 1;
    if (write(wakeDescriptor, &one, sizeof one) != sizeof one)
        std::abort();
    // The thread polls and sends on these sockets, so it must have ended before any of them is
    // closed. Datagrams still queued are discarded with the queue.
    thread.join();
    for (const Peer& peer : peers)
        close(peer.socket);
    close(listenSocket);
    close(wakeDescriptor);
}

void UdpRelay::setFaults(Direction direction, const LinkFaults& faults)
{
    std::lock_guard<std::mutex> guard(lock);
    // The whole set is replaced, the cut flag included, so setting faults without it also ends an
    // earlier cut. A burst under way ends too.
    states[index(direction)].faults = faults;
    states[index(direction)].burstLeft = 0;
}

void UdpRelay::setFaults(const LinkFaults& bothWays)
{
    setFaults(Direction::toGame, bothWays);
    setFaults(Direction::fromGame, bothWays);
}

void UdpRelay::cut(bool cutOff)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only the flag changes; delays, rates and any burst under way stay as they were for when the
    // link comes back.
    for (DirectionState& state : states)
        state.faults.cut = cutOff;
}

DirectionCounts UdpRelay::counts(Direction direction) const
{
    std::lock_guard<std::mutex> guard(lock);
    return states[index(direction)].counts;
}

// Finds the sender's socket by address and port, or opens one at its first datagram. The result is
// -1 once the table is full, which receive() counts as a loss.
int UdpRelay::peerSocket(const sockaddr_in& address)
{
    for (const Peer& peer : peers)
        if (sameAddress(peer.address, address))
            return peer.socket;
    if (peers.size() >= mostPeers)
        return -1;
    peers.push_back({address, boundSocket(0)});
    return peers.back().socket;
}

void UdpRelay::run()
{
    for (;;) {
        std::vector<pollfd> watched = {{wakeDescriptor, POLLIN, 0}, {listenSocket, POLLIN, 0}};
        for (const Peer& peer : peers)
            watched.push_back({peer.socket, POLLIN, 0});
        int waitMilliseconds = 50;
        if (!onTheirWay.empty()) {
            // Rounded up: a datagram due in 0.3 ms gives a wait of 1 ms, where rounding down would
            // give 0 and spin until it is due. An overdue one gives a negative time, raised to 0,
            // and 50 ms is the longest wait.
            const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(onTheirWay.top().due -
                                                                               std::chrono::steady_clock::now());
            waitMilliseconds = std::max(0, std::min(waitMilliseconds, static_cast<int>(untilDue.count())));
        }
        if (poll(watched.data(), watched.size(), waitMilliseconds) < 0 && errno != EINTR)
            return;
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents != 0)
            receive(listenSocket, Direction::toGame, nullptr);
        // Entry i belongs to peers[i - 2], after the eventfd and the listening socket. Senders
        // added by the receive above go at the end of peers, so the pairing holds, and they are
        // first polled on the next round.
        for (std::size_t i = 2; i < watched.size(); i++)
            if (watched[i].revents != 0)
                receive(watched[i].fd, Direction::fromGame, &peers[i - 2].address);
        deliverDue();
    }
}

void UdpRelay::receive(int socketDescriptor, Direction direction, const sockaddr_in* peerAddress)
{
    for (;;) {
        // Larger than the biggest UDP payload over IPv4, so nothing is cut short. An empty
        // datagram has size 0 and is forwarded like the others; only a negative size ends the
        // loop.
        unsigned char buffer[65536];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = recvfrom(socketDescriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                      &fromSize);
        if (size < 0)
            return;
        Datagram datagram;
        datagram.direction = direction;
        datagram.bytes.assign(buffer, buffer + size);
        if (direction == Direction::toGame) {
            datagram.fromSocket = peerSocket(from);
            datagram.to = gameAddress;
        } else {
            if (!sameAddress(from, gameAddress))
                continue;  // only the game's answers go back
            datagram.fromSocket = listenSocket;
            datagram.to = *peerAddress;
        }

        std::lock_guard<std::mutex> guard(lock);
        DirectionState& state = states[index(direction)];
        const LinkFaults& faults = state.faults;
        state.counts.received++;
        std::uniform_real_distribution<double> chance(0, 1);
        bool lost = faults.cut || datagram.fromSocket < 0 || onTheirWay.size() >= mostOnTheirWay;
        if (state.burstLeft > 0) {
            state.burstLeft--;
            lost = true;
        } else if (faults.burstLength > 0 && chance(chances) < faults.burstRate) {
            // This datagram is the first loss of the burst: with a burstLength of 3, it is lost
            // and burstLeft becomes 2 for the next two in this direction.
            state.burstLeft = faults.burstLength - 1;
            lost = true;
        }
        // Drawn even for a datagram already lost, so a cut or a full queue does not by itself
        // shift the later draws from the seeded generator.
        if (chance(chances) < faults.dropRate)
            lost = true;
        if (lost) {
            state.counts.dropped++;
            continue;
        }
        const int copies = chance(chances) < faults.duplicateRate ? 2 : 1;
        state.counts.duplicated += copies - 1;
        const auto now = std::chrono::steady_clock::now();
        for (int copy = 0; copy < copies; copy++) {
            std::uniform_int_distribution<int> jitter(0, std::max(0, faults.jitterMilliseconds));
            // With a delay of 50 and a jitter of 20, each copy is due 50 to 70 ms from now, drawn
            // separately, so the second copy may arrive first. A negative jitter counts as 0.
            datagram.due = now + std::chrono::milliseconds(faults.delayMilliseconds + jitter(chances));
            datagram.order = arrivals++;
            onTheirWay.push(datagram);
        }
    }
}

void UdpRelay::deliverDue()
{
    const auto now = std::chrono::steady_clock::now();
    while (!onTheirWay.empty() && onTheirWay.top().due <= now) {
        const Datagram& datagram = onTheirWay.top();
        bool cutOff = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            DirectionState& state = states[index(datagram.direction)];
            // Looked at again on the way out, so a cut also loses what was queued before it. Each
            // copy counts separately here, as delivered or dropped.
            cutOff = state.faults.cut;
            if (cutOff)
                state.counts.dropped++;
            else
                state.counts.delivered++;
        }
        if (!cutOff)
            sendto(datagram.fromSocket, datagram.bytes.data(), datagram.bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&datagram.to), sizeof datagram.to);
        // Popped only after sending, since datagram refers to the top of the queue.
        onTheirWay.pop();
    }
}
