/*
 * Measures online play: the cost of the deepest rollback, two sides linked inside this process,
 * and two real game programs. Both kinds of match run through DelayRelay, which holds each
 * datagram back to imitate a distant opponent. In the linked match each side plays on its own
 * thread and fills its own SideRecord; the records are read only after those threads have been
 * joined. They are then cut into a calm and a flooded stretch, and the same calculations run on
 * both. Results leave through `out`, as plain figures and as targets that are met or missed.
 */
#include "online_cost.h"

#include "frame/online_frame.h"
#include "pacing/pacing.h"
#include "processes.h"
#include "statistics.h"
#include "udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// One step at 60 a second, about 16.67 ms; the pace, the rollback share and the latency bound are
// all worked out from it.
const double stepNanoseconds = 1e9 / 60;
const int oneWayMilliseconds = 75;  // a 150 ms round trip
// Bytes UDP and IPv4 add to each datagram, which ENet's counts leave out.
const int udpIpBytes = 28;

// The pattern must hold one conversion for a double, such as "%.0f"; whole numbers are converted
// on the way in. Text beyond 95 characters is cut off.
std::string format(const char* pattern, double value)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The calling thread's processor time only, so a side's work does not include the other side, the
// relay or the flood, which run on threads of their own.
std::int64_t processorNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A relay on 127.0.0.1: what the joiner sends to its port goes on to the
// host's, what the host answers goes back, each datagram `delay` later.
class DelayRelay {
public:
    DelayRelay(int hostPort, int delayMilliseconds) : delay(std::int64_t(delayMilliseconds) * 1000000)
    {
        // Two sockets keep the directions apart: the joiner sees answers come from the port it
        // sent to, and the host sees one steady address as its peer.
        outside = socket(AF_INET, SOCK_DGRAM, 0);
        inside = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one for each socket; getsockname
        // then reads the outer one for the joiner to use.
        bind(outside, reinterpret_cast<sockaddr*>(&any), sizeof any);
        bind(inside, reinterpret_cast<sockaddr*>(&any), sizeof any);
        socklen_t size = sizeof any;
        getsockname(outside, reinterpret_cast<sockaddr*>(&any), &size);
        port = ntohs(any.sin_port);
        host = sockaddr_in{};
        host.sin_family = AF_INET;
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host.sin_port = htons(static_cast<std::uint16_t>(hostPort));
        // Started last, once the sockets and the host's address that the thread uses are set.
        worker = std::thread([this] { run(); });
    }
    ~DelayRelay()
    {
        // The order matters: the thread is told to stop and joined before the sockets it uses are
        // closed.
        stop = true;
        worker.join();
        close(outside);
        close(inside);
    }
    int port = 0;

private:
    // A datagram on its way, with the monotonic time at which it may go on and its direction.
    struct Held {
        std::int64_t due;
        bool toHost;
        std::vector<char> bytes;
    };
    // Takes in what has arrived on either socket, then passes on what is due, until told to stop.
    // The queue, the joiner's address and the buffers belong to this thread alone, so they need no
    // lock.
    void run()
    {
        std::deque<Held> held;
        sockaddr_in joiner{};
        bool joinerKnown = false;
        while (!stop) {
            pollfd fds[2] = {{outside, POLLIN, 0}, {inside, POLLIN, 0}};
            // Waits at most 1 ms, because held datagrams can fall due while nothing arrives; this
            // also limits how late they leave and how long the destructor waits.
            poll(fds, 2, 1);
            char buffer[2048];
            for (int i = 0; i < 2; i++) {
                for (;;) {
                    sockaddr_in from{};
                    socklen_t size = sizeof from;
                    // Reads without blocking until the socket is empty, so that a burst is taken
                    // in whole and each datagram is stamped close to its arrival.
                    const ssize_t got = recvfrom(i == 0 ? outside : inside, buffer, sizeof buffer, MSG_DONTWAIT,
                                                 reinterpret_cast<sockaddr*>(&from), &size);
                    if (got < 0)
                        break;
                    if (i == 0) {
                        // The joiner's address is learned from its own traffic, and the latest
                        // sender counts. Anything for the joiner that falls due before then is
                        // dropped.
                        joiner = from;
                        joinerKnown = true;
                    }
                    held.push_back(Held{monotonicNanoseconds() + delay, i == 0,
                                        std::vector<char>(buffer, buffer + got)});
                }
            }
            const std::int64_t now = monotonicNanoseconds();
            // Every datagram gets the same delay, so the queue is already in order of due time and
            // looking at its front is enough. Delays that varied would need a sorted queue.
            while (!held.empty() && held.front().due <= now) {
                const Held& next = held.front();
                if (next.toHost)
                    sendto(inside, next.bytes.data(), next.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&host),
                           sizeof host);
                else if (joinerKnown)
                    sendto(outside, next.bytes.data(), next.bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&joiner), sizeof joiner);
                // `next` refers into the queue, so the entry goes only after it has been sent.
                held.pop_front();
            }
        }
    }
    std::int64_t delay;
    int outside = -1;
    int inside = -1;
    sockaddr_in host{};
    std::atomic<bool> stop{false};
    std::thread worker;
};

// One side's frames, as its thread noted them.
struct SideRecord {
    std::vector<std::int64_t> frameTimes;
    std::vector<int> shownOtherY;   // the other's paddle as this side showed it, each frame
    std::vector<int> shownOwnY;     // this side's own, each frame
    std::vector<SideInput> inputs;  // this side's input, each frame
    std::vector<bool> stepped;
    std::vector<int> predicted;  // steps predicted, each frame
    std::vector<LinkCounts> counted;  // the link's counts, each frame
    std::vector<double> frameProcessor;  // the thread's processor time in each frame's work, ns
    int deepestPrediction = 0;
    int deepestReplay = 0;
    LinkCounts counts;
    bool played = false;
};

// The scripted player: `side` 0 moves up and back down in 40-step swings,
// 1 down and back up in 30-step ones, so that each side's prediction of the
// other goes wrong at every turn.
SideInput scriptedInput(int side, int frame)
{
    // Frames 0 to 39 move side 0 up and 40 to 79 down; side 1 turns at 30, 60 and so on, so the
    // two mostly turn at different times.
    const int swing = side == 0 ? 40 : 30;
    const bool first = (frame / swing) % 2 == 0;
    if (side == 0)
        return first ? inputUp : inputDown;
    return first ? inputDown : inputUp;
}

// Plays one side for `seconds` of real time and notes each frame of play. Time spent joining
// counts towards `seconds`, but adds no frames. The game and the record are used by this thread
// alone until it is joined.
void playSide(OnlineGame& game, int side, double seconds, SideRecord& record, std::atomic<bool>& otherDone)
{
    StepClock clock = startStepClock();
    const std::int64_t end = monotonicNanoseconds() + std::int64_t(seconds * 1e9);
    int frame = 0;
    while (monotonicNanoseconds() < end) {
        const bool playing = game.session.has_value();
        // Without a session there is nothing to steer, so the input stays empty, and the script
        // starts at frame 0 when play does.
        const SideInput input = playing ? scriptedInput(side, frame) : SideInput(0);
        const std::int64_t workStart = processorNanoseconds();
        const OnlineStep step = playOnlineStep(game, input);
        // Taken straight after the step, so that neither the note-keeping below nor the wait for
        // the next step counts as work.
        const double work = double(processorNanoseconds() - workStart);
        if (!step.goOn)
            break;
        if (step.playing) {
            record.played = true;
            const RollbackSession& session = *game.session;
            // Stamped after the step, when the court read below is the one this frame shows.
            record.frameTimes.push_back(monotonicNanoseconds());
            record.shownOtherY.push_back(session.shown().paddles[1 - side].y);
            record.shownOwnY.push_back(session.shown().paddles[side].y);
            record.inputs.push_back(input);
            record.stepped.push_back(step.stepped);
            // How far this side has played beyond the other's known input.
            record.predicted.push_back(session.presentStep() - session.remoteKnown());
            record.counted.push_back(game.link.counts());
            record.frameProcessor.push_back(work);
            record.deepestPrediction = std::max(record.deepestPrediction, record.predicted.back());
            record.deepestReplay = session.deepestReplay();
            frame++;
        }
        // Shifts the clock's start before waiting, by the amount the game asks for, so that this
        // side's pace can give way to the other's.
        clock.startNanoseconds += game.slowByNanoseconds;
        waitForNextStep(clock);
    }
    // Reached after an early end too, so the counts are there even for a match that broke off.
    record.counts = game.link.counts();
    otherDone = true;
}

// The record from `from` to `to`.
SideRecord partOf(const SideRecord& record, std::int64_t from, std::int64_t to)
{
    // Copies the record and cuts its series to the frames with from <= time < to. The deepest
    // prediction, the deepest replay, the final counts and `played` keep the values of the whole
    // run. The series come out empty when no frame lies in the range.
    SideRecord steady = record;
    std::size_t first = 0;
    while (first < record.frameTimes.size() && record.frameTimes[first] < from)
        first++;
    std::size_t last = first;
    while (last < record.frameTimes.size() && record.frameTimes[last] < to)
        last++;
    const auto cut = [first, last](auto& series) {
        // The tail goes first: erasing the front would shift the positions that `last` refers to.
        series.erase(series.begin() + static_cast<std::ptrdiff_t>(last), series.end());
        series.erase(series.begin(), series.begin() + static_cast<std::ptrdiff_t>(first));
    };
    cut(steady.counted);
    cut(steady.frameProcessor);
    cut(steady.frameTimes);
    cut(steady.shownOtherY);
    cut(steady.shownOwnY);
    cut(steady.inputs);
    cut(steady.stepped);
    cut(steady.predicted);
    return steady;
}

// The times at which one side's own paddle turned (its input changed), and
// the first frame after each at which the other side's court showed it
// turning: the other's paddle moving the new way.
std::vector<double> otherShowsAfter(const SideRecord& mover, const SideRecord& watcher)
{
    // Gives the delays in milliseconds, one for each turn that the watcher was seen to follow; a
    // turn with no matching movement adds nothing. The two records can be compared because both
    // threads stamp frames with the same monotonic clock.
    std::vector<double> latencies;
    for (std::size_t i = 1; i < mover.inputs.size(); i++) {
        // Only a changed input on a frame that really stepped counts as a turn.
        if (mover.inputs[i] == mover.inputs[i - 1] || !mover.stepped[i])
            continue;
        const std::int64_t turned = mover.frameTimes[i];
        const bool downwards = mover.inputs[i] == inputDown;
        for (std::size_t j = 1; j < watcher.frameTimes.size(); j++) {
            // Frames before the turn cannot show it, so the search begins at the first one stamped
            // at or after it.
            if (watcher.frameTimes[j] < turned)
                continue;
            const int move = watcher.shownOtherY[j] - watcher.shownOtherY[j - 1];
            if ((downwards && move > 0) || (!downwards && move < 0)) {
                // A turn at 1000 ms first seen at 1092 ms gives 92; the search stops there so that
                // each turn counts once.
                latencies.push_back(double(watcher.frameTimes[j] - turned) / 1e6);
                break;
            }
        }
    }
    return latencies;
}

// Steps from a turn of this side's input to its own paddle turning on its
// own court: 1 is the next step.
int ownPaddleSteps(const SideRecord& record)
{
    // Returns the worst turn in the record, or 0 when there was none. The last frame is not taken
    // as a turn.
    int worst = 0;
    for (std::size_t i = 1; i + 1 < record.inputs.size(); i++) {
        if (record.inputs[i] == record.inputs[i - 1])
            continue;
        const bool downwards = record.inputs[i] == inputDown;
        int steps = 0;
        for (std::size_t j = i; j < record.inputs.size(); j++) {
            // Frames on which the session did not step are passed over without counting. If the
            // paddle moves the new way on the very frame of the turn, and that frame stepped, the
            // count is 1.
            steps += record.stepped[j] ? 1 : 0;
            const int before = j == 0 ? record.shownOwnY[0] : record.shownOwnY[j - 1];
            const int move = record.shownOwnY[j] - before;
            // A paddle standing at row 0 or 450 ends the count as well, moved or not, so that a
            // turn there does not run on to the end of the record.
            if ((downwards && move > 0) || (!downwards && move < 0) || record.shownOwnY[j] == 0 ||
                record.shownOwnY[j] == 450)
                break;
        }
        worst = std::max(worst, steps);
    }
    return worst;
}

// How far the intervals between frames stray from one step, early or late alike, in milliseconds:
// intervals of 17.2 ms and 16.1 ms deviate by about 0.53 and 0.57.
double paceDeviationP99(const std::vector<std::int64_t>& times)
{
    std::vector<double> deviations;
    for (std::size_t i = 1; i < times.size(); i++)
        deviations.push_back(std::fabs(double(times[i] - times[i - 1]) - stepNanoseconds) / 1e6);
    return percentile(deviations, 0.99);
}

}  // namespace

void measureRollbackCost(const OnlineFigures& out)
{
    // 8 steps predicted, then the other's input for the first of them
    // differs: all 8 are played again.
    const int rounds = 20000;
    std::vector<double> costs;
    costs.reserve(rounds);
    int depth = 0;
    for (int round = 0; round < rounds; round++) {
        // A fresh session each round, so that every replay starts from the same state; building it
        // and predicting its steps stay outside the timed part.
        RollbackSession session(0, servedMatch());
        for (int s = 0; s < maxPredictedSteps; s++)
            session.advance(inputUp);
        const SideInput other = inputDown;
        const std::int64_t start = processorNanoseconds();
        session.receiveInputs(0, &other, 1, maxPredictedSteps);
        costs.push_back(double(processorNanoseconds() - start));
        depth = session.lastReplayDepth();
    }
    const double median = percentile(costs, 0.5);
    const double p99 = percentile(costs, 0.99);
    out.figure("online deepest rollback, steps played again", format("%.0f steps", depth));
    out.figure("online deepest rollback median", format("%.2f us", median / 1e3));
    out.figure("online deepest rollback p99", format("%.2f us", p99 / 1e3));
    // 100 us would be 0.6 % of a frame; the limit of 5 % is about 833 us.
    const double share = p99 / stepNanoseconds * 100;
    out.figure("online deepest rollback p99 share of a frame's 16.7 ms", format("%.4f %%", share));
    // The third argument tells whether the figure is valid, the fourth whether it meets the
    // target. A round that replayed fewer steps than the maximum would not have measured the
    // deepest rollback.
    out.target("online: deepest rollback (8 steps again) p99 <= 5 % of a frame", format("%.4f %%", share),
               depth == maxPredictedSteps, share <= 5);
}

namespace {

// Junk at a port: datagrams of random bytes and sizes, as many as the loop
// sends, one every `gapMicroseconds`, until told to stop.
void flood(int port, int gapMicroseconds, std::atomic<bool>& stop, long& sent)
{
    // Runs on a thread of its own. `sent` is a plain number, so the caller may read it only after
    // joining that thread.
    const int descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    // The fixed seed gives the same run of sizes and bytes each time, so floods can be compared
    // between runs.
    std::mt19937 random(29);
    char bytes[200];
    while (!stop) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(1, sizeof bytes)(random);
        for (std::size_t i = 0; i < size; i++)
            bytes[i] = static_cast<char>(random());
        // Counts only the datagrams the system accepted, so the reported rate is the one reached
        // and not the one asked for.
        if (sendto(descriptor, bytes, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0)
            sent++;
        usleep(static_cast<useconds_t>(gapMicroseconds));
    }
    close(descriptor);
}

double sentPerSecond(const SideRecord& part)
{
    // A rate needs two readings; with fewer there is no time between them.
    if (part.counted.size() < 2)
        return std::nan("");
    const LinkCounts& first = part.counted.front();
    const LinkCounts& last = part.counted.back();
    const double seconds = double(part.frameTimes.back() - part.frameTimes.front()) / 1e9;
    // Works on differences, so traffic from before this part does not count: 60000 bytes in 1800
    // packets over 30 s are (60000 + 28 * 1800) / 30 = 3680 bytes a second.
    return (double(last.bytesSent - first.bytesSent) + udpIpBytes * double(last.packetsSent - first.packetsSent)) /
           seconds;
}

}  // namespace

// Plays one match over the delayed link, calm in its first half and flooded in its second. The
// calm part starts 3 s in and ends at half time, so `seconds` must be well above 6 for it to hold
// frames. With 20 s, the calm part runs from 3 to 10 s and the flooded one from about 10.5 s to
// the end.
void measureOnlineLink(const OnlineFigures& out, double seconds)
{
    const int hostPort = freeUdpPort();
    OnlineGame host;
    OnlineGame joiner;
    std::string failure;
    // The host opens its port before the relay and the joiner exist, so the joiner's first
    // datagrams have somewhere to go.
    if (!startOnline(host, OnlineChoice{OnlineRole::host, "", hostPort}, failure)) {
        out.figure("online link", "not measured (" + failure + ")");
        return;
    }
    DelayRelay relay(hostPort, oneWayMilliseconds);
    if (!startOnline(joiner, OnlineChoice{OnlineRole::join, "127.0.0.1", relay.port}, failure)) {
        out.figure("online link", "not measured (" + failure + ")");
        return;
    }
    SideRecord records[2];
    std::atomic<bool> done[2] = {false, false};
    const std::int64_t start = monotonicNanoseconds();
    // Each thread gets its own game, record and flag, so the two share nothing but the link
    // between them.
    std::thread hostThread([&] { playSide(host, 0, seconds, records[0], done[0]); });
    std::thread joinerThread([&] { playSide(joiner, 1, seconds, records[1], done[1]); });
    // The second half: junk at the host's port, 10,000 datagrams a second
    // or as many as this machine sends.
    const double half = seconds / 2;
    usleep(static_cast<useconds_t>(half * 1e6));
    const std::int64_t floodStart = monotonicNanoseconds();
    std::atomic<bool> stopFlood{false};
    long junk = 0;
    // A gap of 100 us allows at most 10,000 datagrams a second; the time spent sending lowers
    // that.
    std::thread flooding([&] { flood(hostPort, 100, stopFlood, junk); });
    // The players end by their own clocks while the flood is still running, so their second half
    // is flooded to its end. Only after these joins may the records and `junk` be read.
    hostThread.join();
    joinerThread.join();
    stopFlood = true;
    flooding.join();
    const std::int64_t floodEnd = monotonicNanoseconds();
    if (!records[0].played || !records[1].played) {
        out.figure("online link", "not measured (the two did not join)");
        out.target("online: bytes a second each way <= 4096", "-", false, false);
        return;
    }

    // The figures of play once the two have come into time (3 s in), before
    // the flood and during it.
    const std::int64_t steadyFrom = start + 3000000000;
    const SideRecord steady[2] = {partOf(records[0], steadyFrom, floodStart), partOf(records[1], steadyFrom, floodStart)};
    // Skips the flood's first half second, so that the change from calm to flooded is in neither
    // part.
    const SideRecord flooded[2] = {partOf(records[0], floodStart + 500000000, floodEnd),
                                   partOf(records[1], floodStart + 500000000, floodEnd)};
    const char* names[2] = {"host", "joiner"};
    double worstBytes = 0;
    for (int side = 0; side < 2; side++) {
        const std::string name = std::string("online ") + names[side];
        const double sent = sentPerSecond(steady[side]);
        // The target holds for each direction, so the busier side decides.
        worstBytes = std::max(worstBytes, sent);
        const LinkCounts& counts = records[side].counts;
        // Packets are divided by the time from the first frame of play to the last, over the whole
        // run and not only its calm part.
        const double playedSeconds =
            double(records[side].frameTimes.back() - records[side].frameTimes.front()) / 1e9;
        out.figure(name + " sends, with UDP and IP headers", format("%.0f bytes/s", sent));
        out.figure(name + " packets sent", format("%.1f packets/s", double(counts.packetsSent) / playedSeconds));
        out.figure(name + " most steps predicted, from the start", format("%.0f steps", records[side].deepestPrediction));
        // Copied as doubles, because percentile is used on lists of doubles here; 0.5 asks for the
        // median and 1 for the maximum.
        std::vector<double> predicted(steady[side].predicted.begin(), steady[side].predicted.end());
        out.figure(name + " steps predicted once in time, median", format("%.0f steps", percentile(predicted, 0.5)));
        out.figure(name + " steps predicted once in time, max", format("%.0f steps", percentile(predicted, 1)));
        out.figure(name + " deepest rollback", format("%.0f steps", records[side].deepestReplay));
        out.figure(name + " frame pace deviation p99", format("%.3f ms", paceDeviationP99(steady[side].frameTimes)));
    }
    out.target("online: bytes a second each way <= 4096 (150 ms round trip)", format("%.0f", worstBytes), true,
               worstBytes <= 4096);

    const int ownSteps = std::max(ownPaddleSteps(steady[0]), ownPaddleSteps(steady[1]));
    out.figure("online own paddle, steps from a turn to its own court", format("%.0f steps", ownSteps));
    // Exactly 1 passes: 0 would mean that no turn was found, and more that the player waits for
    // the own paddle.
    out.target("online: own paddle moves in the next step", format("%.0f steps", ownSteps), true, ownSteps == 1);

    // 75 ms on the way plus two steps of 16.67 ms make about 108.3 ms.
    const double bound = oneWayMilliseconds + 2 * stepNanoseconds / 1e6;
    // Pools both directions, the joiner's turns seen by the host and the host's seen by the
    // joiner; index 0 must be the host and 1 the joiner, as in the records.
    const auto latencies = [](const SideRecord* part) {
        std::vector<double> all = otherShowsAfter(part[1], part[0]);
        const std::vector<double> back = otherShowsAfter(part[0], part[1]);
        all.insert(all.end(), back.begin(), back.end());
        return all;
    };
    const std::vector<double> calm = latencies(steady);
    // With no turn measured there is nothing to compare the flood with, so its figures are left
    // out too.
    if (calm.empty()) {
        out.target("online: the other's paddle within half the round trip + 2 steps", "-", false, false);
        return;
    }
    out.figure("online the other's paddle shows after, turns measured", format("%.0f turns", double(calm.size())));
    out.figure("online the other's paddle shows after, median", format("%.1f ms", percentile(calm, 0.5)));
    out.figure("online the other's paddle shows after, p99", format("%.1f ms", percentile(calm, 0.99)));
    out.target("online: the other's paddle p99 <= 75 ms + 2 steps (" + format("%.1f", bound) + " ms)",
               format("%.1f ms", percentile(calm, 0.99)), true, percentile(calm, 0.99) <= bound);

    // The flood changes nothing of play or its pace.
    const double floodSeconds = double(floodEnd - floodStart) / 1e9;
    out.figure("online flood at the host's port", format("%.0f datagrams/s", double(junk) / floodSeconds));
    const std::vector<double> stormy = latencies(flooded);
    // Only the host is compared, because the junk goes to its port.
    const double calmPace = paceDeviationP99(steady[0].frameTimes);
    const double floodPace = paceDeviationP99(flooded[0].frameTimes);
    out.figure("online host frame pace deviation p99, flooded", format("%.3f ms", floodPace));
    out.figure("online host sends, flooded", format("%.0f bytes/s", sentPerSecond(flooded[0])));
    if (!stormy.empty())
        out.figure("online the other's paddle shows after, p99, flooded", format("%.1f ms", percentile(stormy, 0.99)));
    out.figure("online host frame pace deviation p99, calm", format("%.3f ms", calmPace));
    // The host's own work a frame (the link, the packets, the session):
    // what the junk costs it, apart from the flood's sender and the rest of
    // the machine.
    const double calmWork = percentile(steady[0].frameProcessor, 0.99);
    // Measured in processor time, so a wait for a busy processor does not count as the host's
    // work.
    const double floodWork = percentile(flooded[0].frameProcessor, 0.99);
    out.figure("online host work a frame p99, calm", format("%.1f us", calmWork / 1e3));
    out.figure("online host work a frame p99, flooded", format("%.1f us", floodWork / 1e3));
    out.figure("online host work a frame median, flooded",
               format("%.1f us", percentile(flooded[0].frameProcessor, 0.5) / 1e3));
    // 5 % of a frame is about 833 us; the figure is valid only if the flooded part holds frames.
    out.target("online: flooded, the host's work a frame p99 <= 5 % of a frame", format("%.1f us", floodWork / 1e3),
               !flooded[0].frameProcessor.empty(), floodWork <= 0.05 * stepNanoseconds);
    // The same bound as in the calm part: the flood earns no extra allowance.
    out.target("online: flooded, the other's paddle p99 <= 75 ms + 2 steps",
               stormy.empty() ? "-" : format("%.1f ms", percentile(stormy, 0.99)), !stormy.empty(),
               !stormy.empty() && percentile(stormy, 0.99) <= bound);
}

// Runs two real game programs against each other through the relay. `showClock` is preloaded into
// both and each gets its own file, from which the times of its shown pages are read afterwards as
// "show" lines.
void measureOnlineGames(const OnlineFigures& out, const std::string& game, const std::string& showClock,
                        const std::string& scratch, double seconds)
{
    const int hostPort = freeUdpPort();
    DelayRelay relay(hostPort, oneWayMilliseconds);
    const std::string clocks[2] = {scratch + "/online-host-shows", scratch + "/online-joiner-shows"};
    StartedProgram host =
        startProgram(game, {"--windowed", "--mute", "--host=" + std::to_string(hostPort)},
                     {"LD_PRELOAD=" + showClock, "RALLY_SHOW_CLOCK=" + clocks[0]}, false);
    // Gives the host time to open its port before the joiner calls.
    usleep(300000);
    StartedProgram joiner =
        startProgram(game, {"--windowed", "--mute", "--join=127.0.0.1:" + std::to_string(relay.port)},
                     {"LD_PRELOAD=" + showClock, "RALLY_SHOW_CLOCK=" + clocks[1]}, false);
    // The first 2 s, in which the games start and join, are left out; the sleep below is longer by
    // the same 2 s, so about `seconds` of play remain.
    const std::int64_t from = monotonicNanoseconds() + 2000000000;  // once both play
    usleep(static_cast<useconds_t>(seconds * 1e6) + 2000000);
    const std::int64_t to = monotonicNanoseconds();
    // Only the joiner is told to stop. The host has to end by itself once the other has gone,
    // which its status below then shows.
    kill(joiner.pid, SIGTERM);
    const ProgramEnd joinerEnd = waitForProgram(joiner);
    const ProgramEnd hostEnd = waitForProgram(host);
    const char* names[2] = {"host", "joiner"};
    const bool ends[2] = {hostEnd.exitedCleanly, joinerEnd.exitedCleanly};
    for (int side = 0; side < 2; side++) {
        std::ifstream file(clocks[side]);
        std::string tag;
        long long value = 0;
        std::vector<std::int64_t> shows;
        while (file >> tag >> value)
            if (tag == "show" && value >= from && value <= to)
                shows.push_back(value);
        // Removed before the check below, so the file goes even when the side could not be
        // measured.
        std::remove(clocks[side].c_str());
        const std::string name = std::string("online game ") + names[side];
        if (shows.size() < 2) {
            out.figure(name, "not measured (it showed no pages)");
            out.target(name + ": frame pace within 0.5 % of 60 steps/s", "-", false, false);
            continue;
        }
        // The number of intervals over the time they span: 601 pages over 10 s are 60 steps a
        // second.
        const double rate = double(shows.size() - 1) / (double(shows.back() - shows.front()) / 1e9);
        int longIntervals = 0;
        // Counts intervals above 25 ms, one and a half steps, where a page came clearly late or
        // was missed.
        for (std::size_t i = 1; i < shows.size(); i++)
            longIntervals += shows[i] - shows[i - 1] > 25000000;
        out.figure(name + " shown mean rate", format("%.3f steps/s", rate));
        out.figure(name + " shown deviation p99", format("%.3f ms", paceDeviationP99(shows)));
        out.figure(name + " shown intervals above 25 ms", format("%.0f intervals", longIntervals));
        out.figure(name + " ended with status 0", ends[side] ? "yes" : "no");
        // The allowed 0.5 % is 0.3 steps a second either way, so 59.7 to 60.3 passes.
        const double error = std::fabs(rate - 60) / 60 * 100;
        out.target(name + ": frame pace within 0.5 % of 60 steps/s", format("%.3f %%", error), true, error <= 0.5);
    }
}
