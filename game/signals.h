// The requests to end the game that come as signals (SIGINT, SIGTERM,
// SIGHUP), and the flag that they and the window's close button set.
#pragma once

#include <csignal>

#include <atomic>

// Set by the window's close button, SIGINT, SIGTERM and SIGHUP; the frame loop
// treats it as Escape held.
extern std::atomic<bool> quitRequested;

// Sets the game's own handlers for the signals that ask it to end: each sets
// quitRequested, so that the frame loop ends the game through its normal
// shutdown instead of the library's handlers ending it at once.
void routeSignalsToQuit();

// Holds the signals that ask the game to end blocked in the calling thread
// for its lifetime, and gives back the mask it found at its end. Threads
// started meanwhile keep them blocked for good.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before;
};
