// The router's forwarding of the host's port, against Debian's miniupnpd on a
// network of namespaces (support/with_router.sh): this test runs on the
// machine behind the router and starts miniupnpd in the router as each case
// needs it, offering UPnP IGD, NAT-PMP, both or neither. What it checks is
// what a player outside sees: a datagram sent to the router's outside
// address reaches this machine while the mapping lives, and not afterwards.
#include "net/port_mapping.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        throw std::runtime_error(std::string("no ") + name + ": run this through with_router.sh");
    return value;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A command's standard output, through the shell.
std::string commandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    std::size_t size = 0;
    while ((size = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, size);
    pclose(pipe);
    return output;
}

// The router's table of forwarded ports, as nftables holds it.
std::string routerForwards()
{
    return commandOutput("ip netns exec " + environment("RALLY_ROUTER_NETNS") +
                         " nft list chain inet nat prerouting_miniupnpd 2>&1");
}

// miniupnpd in the router, offering what it is told to.
class Router {
public:
    Router(bool upnp, bool natPmp, bool allows) : directory(makeDirectory())
    {
        const std::string stun = environment("RALLY_ROUTER_STUN");
        const std::string stunHost = stun.substr(0, stun.find(':'));
        const std::string stunPort = stun.substr(stun.find(':') + 1);
        std::ofstream configuration(directory + "/miniupnpd.conf");
        configuration << "ext_ifname=" << environment("RALLY_ROUTER_OUTSIDE") << "\n"
                      << "listening_ip=" << environment("RALLY_ROUTER_INSIDE") << "\n"
                      << "ext_perform_stun=yes\next_stun_host=" << stunHost << "\next_stun_port=" << stunPort
                      << "\n"
                      << "enable_upnp=" << (upnp ? "yes" : "no") << "\n"
                      << "enable_natpmp=" << (natPmp ? "yes" : "no") << "\n"
                      << "secure_mode=yes\nsystem_uptime=no\n"
                      << "upnp_table_name=filter\nupnp_nat_table_name=nat\nupnp_forward_chain=miniupnpd\n"
                      << "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                      << "uuid=7e1c5a52-3f0e-4c1d-9a77-5d2b6f0c4e11\n"
                      << (allows ? "allow 1024-65535 192.168.77.0/24 1024-65535\n" : "")
                      << "deny 0-65535 0.0.0.0/0 0-65535\n";
        configuration.close();

        const std::string log = directory + "/miniupnpd.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string namespaceName = environment("RALLY_ROUTER_NETNS");
        const std::string configurationPath = directory + "/miniupnpd.conf";
        const std::string pidPath = directory + "/miniupnpd.pid";
        std::vector<std::string> arguments = {"ip", "netns", "exec", namespaceName, "miniupnpd", "-d",
                                              "-f", configurationPath, "-P", pidPath};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&process, "ip", &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start miniupnpd");
        posix_spawn_file_actions_destroy(&actions);

        // Ready once it listens for what it offers, after its STUN question.
        const std::string ready = natPmp ? "Listening for NAT-PMP" : "HTTP listening on port";
        const auto start = Clock::now();
        while (readFile(log).find(ready) == std::string::npos) {
            if (secondsSince(start) > 15 || waitpid(process, nullptr, WNOHANG) != 0)
                throw std::runtime_error("miniupnpd did not start: " + readFile(log));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (readFile(log).find("Port forwarding is now enabled") == std::string::npos)
            throw std::runtime_error("miniupnpd does not forward ports: " + readFile(log));
    }
    ~Router()
    {
        kill(process, SIGTERM);
        waitpid(process, nullptr, 0);
        std::filesystem::remove_all(directory);
    }
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    std::string log() const { return readFile(directory + "/miniupnpd.log"); }

private:
    static std::string makeDirectory()
    {
        char path[] = "/tmp/rally-router-XXXXXX";
        if (mkdtemp(path) == nullptr)
            throw std::runtime_error("cannot make a directory in /tmp");
        return path;
    }
    std::string directory;
    pid_t process = -1;
};

// A UDP socket on this machine, on the port the game would host on.
class GamePort {
public:
    explicit GamePort(int port)
    {
        descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot listen on UDP port " + std::to_string(port));
    }
    ~GamePort() { close(descriptor); }
    GamePort(const GamePort&) = delete;
    GamePort& operator=(const GamePort&) = delete;

    // Whether anything arrives within a second; all that came is taken.
    bool heard()
    {
        bool any = false;
        pollfd watched = {descriptor, POLLIN, 0};
        for (int wait = 1000; poll(&watched, 1, wait) > 0; wait = 100) {
            char buffer[64];
            any = recv(descriptor, buffer, sizeof buffer, 0) > 0 || any;
        }
        return any;
    }

private:
    int descriptor = -1;
};

// A player outside sends a datagram to the router's outside address and port.
void sendFromOutside(const std::string& address, int port)
{
    // A thread of its own steps into the outside namespace; the socket it
    // makes there stays there.
    std::thread([&] {
        const int netns = open(("/run/netns/" + environment("RALLY_OUTSIDE_NETNS")).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(netns, 0);
        ASSERT_EQ(setns(netns, CLONE_NEWNET), 0);
        close(netns);
        const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        for (int i = 0; i < 3; i++)
            sendto(descriptor, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(descriptor);
    }).join();
}

// The router's address on the outside link, where players outside send to.
const char* const routerOutsideAddress = "203.0.113.7";

// The router taking nothing in at all: no answer, not even that nothing
// listens, as behind a firewall.
class SilentRouter {
public:
    SilentRouter()
    {
        commandOutput(prefix() + "nft add table inet silent && " + prefix() +
                      "nft add chain inet silent input '{ type filter hook input priority 0; policy drop; }'");
    }
    ~SilentRouter() { commandOutput(prefix() + "nft delete table inet silent"); }
    SilentRouter(const SilentRouter&) = delete;
    SilentRouter& operator=(const SilentRouter&) = delete;

private:
    static std::string prefix() { return "ip netns exec " + environment("RALLY_ROUTER_NETNS") + " "; }
};

enum class RouterKind { miniupnpd, noService, silent };

struct Case {
    const char* name;
    RouterKind router;
    bool upnp;
    bool natPmp;
    bool allows;      // whether the router lets this machine have the port
    const char* how;  // the way it is mapped, or nullptr when it is not
};

const Case cases[] = {
    {"UPnP IGD", RouterKind::miniupnpd, true, false, true, "UPnP"},
    {"NAT-PMP", RouterKind::miniupnpd, false, true, true, "NAT-PMP"},
    {"both, UPnP first", RouterKind::miniupnpd, true, true, true, "UPnP"},
    // By UPnP: miniupnpd's NAT-PMP looks through every other port before it
    // answers a refusal, for over a minute.
    {"a router that refuses", RouterKind::miniupnpd, true, false, false, nullptr},
    {"no router service at all", RouterKind::noService, false, false, false, nullptr},
    {"a router that never answers", RouterKind::silent, false, false, false, nullptr},
};

TEST(PortMapping, ForwardsThePortWhereTheRouterOffersItAndRemovesItAfterwards)
{
    unsetenv("RALLY_NO_PORT_MAPPING");
    int port = 4477;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port++;  // each case a port of its own, so that no rule is left over from another
        std::unique_ptr<Router> router;
        std::unique_ptr<SilentRouter> silent;
        if (c.router == RouterKind::miniupnpd)
            router = std::make_unique<Router>(c.upnp, c.natPmp, c.allows);
        if (c.router == RouterKind::silent)
            silent = std::make_unique<SilentRouter>();
        GamePort game(port);
        std::optional<PortMapping> mapping;
        const auto start = Clock::now();
        mapping.emplace(port);
        const double took = secondsSince(start);
        std::cout << c.name << ": asked in " << took << " s" << std::endl;
        // About 2 s at most, whatever the router does (a little more on a busy machine).
        EXPECT_LT(took, 3.0);
        if (c.how == nullptr) {
            EXPECT_FALSE(mapping->outside().has_value()) << mapping->outside()->address;
            sendFromOutside(routerOutsideAddress, port);
            EXPECT_FALSE(game.heard());
            continue;
        }
        ASSERT_TRUE(mapping->outside().has_value()) << router->log();
        EXPECT_EQ(mapping->outside()->how, c.how);
        EXPECT_EQ(mapping->outside()->address, environment("RALLY_ROUTER_PUBLIC_ADDRESS"));
        EXPECT_EQ(mapping->outside()->port, port);
        EXPECT_NE(routerForwards().find("dport " + std::to_string(port)), std::string::npos) << routerForwards();
        sendFromOutside(routerOutsideAddress, port);
        EXPECT_TRUE(game.heard()) << "a player outside is not let through: " << routerForwards();

        const auto ending = Clock::now();
        mapping.reset();
        const double removing = secondsSince(ending);
        std::cout << c.name << ": removed in " << removing << " s" << std::endl;
        EXPECT_LT(removing, 1.5);
        EXPECT_EQ(routerForwards().find("dport " + std::to_string(port)), std::string::npos) << routerForwards();
        sendFromOutside(routerOutsideAddress, port);
        EXPECT_FALSE(game.heard()) << "still let through after the game: " << routerForwards();
    }
}

}  // namespace
