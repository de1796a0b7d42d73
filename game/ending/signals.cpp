// The watch over the game's end: the signals taken in a thread of the game's
// own, the display's answers counted, the shutdown bounded.
#include "ending/signals.h"

#include "ending/thread_limit.h"
#include "text/outside_text.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

std::atomic<bool> quitRequested{false};

namespace {

// The signals that ask the game to end: their exit status is 0, as after
// Escape.
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The other signals whose default would end the game at once, without giving
// the desktop its video mode back (SIGQUIT with a core file): they end it
// through the normal shutdown too, with the status the shell expects of a
// program ended by them.
const int otherTerminatingSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

enum class Stage { starting, screen, ending };

std::atomic<Stage> stage{Stage::starting};
std::atomic<long> answers{0};
std::atomic<bool> gone{false};
std::atomic<int> endStatus{0};
std::atomic<int> shutdownStatus{0};
std::string watchedDisplay;  // set before the stage moves to screen
std::mutex failureLock;
bool failed = false;

// The watch wakes at least this often. Its bounds below count the time that
// passes, whatever wakes it (a stream of signals included), but no more than
// mostMillisecondsAWake from one wake to the next, so that time the whole
// game spends stopped (SIGSTOP, a suspended laptop) does not count.
constexpr long wakeMilliseconds = 250;
constexpr long mostMillisecondsAWake = wakeMilliseconds + 50;
constexpr int displayPatienceSeconds = 10;
constexpr int shutdownPatienceSeconds = 3;

void writeLine(const std::string& line)
{
    const char* bytes = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = write(2, bytes, left);
        if (written <= 0)
            return;  // nowhere else to say it
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : endingSignals)
        sigaddset(&set, number);
    for (int number : otherTerminatingSignals)
        sigaddset(&set, number);
    return set;
}

bool asksToEnd(int number)
{
    for (int ending : endingSignals)
        if (ending == number)
            return true;
    return false;
}

std::string signalName(int number)
{
    const char* abbreviation = sigabbrev_np(number);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

std::string displayName()
{
    return watchedDisplay.empty() ? "the X display" : "the X display " + quotedText(watchedDisplay);
}

[[noreturn]] void endAtOnce(const std::string& line, int status)
{
    writeLine(line);
    _exit(status);
}

// The time counted since the display last answered.
long millisecondsWithoutAnswer = 0;
// After a request to end, the display is given this long to answer; the
// shutdown needs it.
constexpr int patienceWhenEndingSeconds = 1;
// The signal that asked to end, 0 before any.
int endingSignal = 0;

// Whether the display has answered, or answers within a moment: a signal that
// comes just as the screen is being opened may come before the watch's first
// round trip has returned, and a display that answers holds the game's window
// and mode, which only the normal shutdown gives back.
bool displayAnswersSoon()
{
    const timespec moment = {0, 10 * 1000000};
    for (int tries = 0; tries < 20 && answers == 0 && !gone; tries++)
        nanosleep(&moment, nullptr);
    return answers != 0;
}

void takeSignal(int number)
{
    const int status = 128 + number;
    switch (stage.load()) {
    case Stage::starting:
        endAtOnce("rally: ended by " + signalName(number) + " before its screen was opened\n", status);
    case Stage::screen:
        if (!displayAnswersSoon())
            endAtOnce("rally: ended by " + signalName(number) + " while waiting for " + displayName() +
                          ", which has not answered\n",
                      status);
        if (millisecondsWithoutAnswer >= patienceWhenEndingSeconds * 1000L)
            endAtOnce("rally: ended by " + signalName(number) + " while " + displayName() + " does not answer\n",
                      status);
        if (!asksToEnd(number)) {
            int none = 0;
            endStatus.compare_exchange_strong(none, status);
        }
        if (endingSignal == 0)
            endingSignal = number;
        quitRequested = true;
        return;
    case Stage::ending:
        return;  // on its way out already, within its bound
    }
}

long millisecondsOf(const timespec& time)
{
    return static_cast<long>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

long nowMilliseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return millisecondsOf(now);
}

void* watch(void*)
{
    const sigset_t taken = watchedSignals();
    const timespec wake = {0, wakeMilliseconds * 1000000};
    long lastAnswers = answers;
    long millisecondsEnding = 0;
    long lastWake = nowMilliseconds();
    for (;;) {
        const int number = sigtimedwait(&taken, nullptr, &wake);
        const long now = nowMilliseconds();
        const long passed = std::min(std::max(now - lastWake, 0L), mostMillisecondsAWake);
        lastWake = now;
        const Stage stageBefore = stage;
        if (stageBefore != Stage::starting) {
            const long seen = answers;
            if (seen != lastAnswers || gone) {
                lastAnswers = seen;
                millisecondsWithoutAnswer = 0;
            } else {
                millisecondsWithoutAnswer += passed;
            }
        }
        if (stageBefore == Stage::ending)
            millisecondsEnding += passed;
        if (number > 0)
            takeSignal(number);
        const Stage current = stage;
        // A request to end by a signal, then a display that does not answer:
        // whether or not the shutdown had begun, the same line and status.
        if (endingSignal != 0 && current != Stage::starting &&
            millisecondsWithoutAnswer > patienceWhenEndingSeconds * 1000L)
            endAtOnce("rally: ended by " + signalName(endingSignal) + " while " + displayName() +
                          " does not answer\n",
                      128 + endingSignal);
        if (current == Stage::ending && millisecondsEnding > shutdownPatienceSeconds * 1000L)
            _exit(shutdownStatus);  // its line, if any, is written; the shutdown itself hung
        if (current == Stage::screen && millisecondsWithoutAnswer > displayPatienceSeconds * 1000L)
            endAtOnce("rally: " + displayName() + " does not answer; given up after " +
                          std::to_string(displayPatienceSeconds) + " s\n",
                      1);
    }
}

}  // namespace

bool startEndWatch()
{
    signal(SIGPIPE, SIG_IGN);  // a write to a closed pipe fails where it is made
    const sigset_t held = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A small stack: the game must start under a tight address-space limit.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int failure = pthread_create(&thread, &attributes, watch, nullptr);
    pthread_attr_destroy(&attributes);
    if (failure != 0) {
        writeLine(std::string("rally: cannot start the thread that watches for signals: ") + std::strerror(failure) +
                  threadLimitShortage() + "\n");
        return false;
    }
    return true;
}

void openingScreen(const std::string& name)
{
    watchedDisplay = name;
    stage = Stage::screen;
}

void noteDisplayAnswered()
{
    answers++;
}

void noteDisplayGone()
{
    gone = true;
}

long displayAnswers()
{
    return answers;
}

bool displayGone()
{
    return gone;
}

void failGame(const std::string& line)
{
    {
        const std::lock_guard<std::mutex> once(failureLock);
        if (failed)
            return;
        failed = true;
    }
    writeLine(line);
    endStatus = 1;
    quitRequested = true;
}

int requestedEndStatus()
{
    return endStatus;
}

void endingGame(int status)
{
    shutdownStatus = status;
    stage = Stage::ending;
}
