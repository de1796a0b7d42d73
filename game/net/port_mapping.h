// Asking the router in front of a hosting machine to forward the game's UDP
// port to it, so that a player outside, across the internet, can join: by
// UPnP IGD where the router offers it, else by NAT-PMP. Bounded in time, and
// quiet where no router answers: most networks have none that will.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct OutsideAddress {
    std::string address;  // the router's address outside, "203.0.113.7"
    int port = 0;         // the port outside that leads to this machine
    std::string how;      // "UPnP" or "NAT-PMP"
};

class PortMapping {
public:
    // Asks for UDP `port` to be forwarded here for as long as this lives,
    // waiting at most about `waitMilliseconds` for the router. Nothing is
    // asked when the environment has RALLY_NO_PORT_MAPPING set (the tests'
    // games, which must not look for a router beyond this machine).
    explicit PortMapping(int port, int waitMilliseconds = 2000);
    // Removes the mapping, waiting at most about a second for the router.
    ~PortMapping();
    PortMapping(const PortMapping&) = delete;
    PortMapping& operator=(const PortMapping&) = delete;

    // Where players outside join, when the router forwards the port.
    const std::optional<OutsideAddress>& outside() const { return where; }

    struct Work;  // shared with the threads that talk to the router

private:
    std::shared_ptr<Work> work;
    std::optional<OutsideAddress> where;
};
