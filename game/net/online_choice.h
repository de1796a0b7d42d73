// How the command line asks to play online: host, join a named game, or
// find one on the local network. A plain value.
#pragma once

#include <string>

constexpr int defaultPort = 4477;

enum class OnlineRole { none, host, join, lookForGame };

struct OnlineChoice {
    OnlineRole role = OnlineRole::none;
    std::string hostName;  // join: the host's name or IPv4 address
    int port = defaultPort;
};
