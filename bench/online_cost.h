// Online play's figures: the deepest rollback's cost beside a frame's time,
// and two games joined over real UDP on this machine through a relay of the
// benchmark's own that delays every datagram (a 150 ms round trip): the
// bytes each way, how soon each player's own paddle and the other's move,
// and the pace of both games' frames.
#pragma once

#include <functional>
#include <string>

struct OnlineFigures {
    // Each figure as "name", "value unit"; each target as what, figure, met.
    std::function<void(const std::string&, const std::string&)> figure;
    std::function<void(const std::string&, const std::string&, bool measured, bool met)> target;
};

// The rollback session alone: 8 predicted steps played again, many times.
void measureRollbackCost(const OnlineFigures& out);

// Two links and sessions in this process, each on a thread of its own at 60
// steps a second, played by scripted players for `seconds`.
void measureOnlineLink(const OnlineFigures& out, double seconds);

// Two real games (`game` --windowed --host and --join) through the relay,
// their shown pages noted by the show clock (`showClock`, written into
// `scratch`): the pace of each.
void measureOnlineGames(const OnlineFigures& out, const std::string& game, const std::string& showClock,
                        const std::string& scratch, double seconds);
