// The signals that ask the game to end: held while the library starts, then
// routed to quitRequested.
#include "signals.h"

#include <pthread.h>

std::atomic<bool> quitRequested{false};

namespace {

// The requests to end that come as signals.
const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void requestQuitOnSignal(int)
{
    quitRequested = true;
}

}  // namespace

// The library's own handlers for these signals shut it down at once; ours let
// the frame loop end the game through its normal shutdown instead, which also
// gives the desktop its own video mode back. SIGHUP comes when the terminal
// that started the game goes away.
void routeSignalsToQuit()
{
    struct sigaction action = {};
    action.sa_handler = requestQuitOnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : endingSignals)
        sigaction(signalNumber, &action, nullptr);
}

// The window exists, named, from early in allegro_init on, and the library
// then still has work to do (handing the icon to the X server takes a round
// trip per colour). A request to end that came in then would reach the
// library's own handler in the middle of its start-up, which aborts the
// program. So these signals wait, blocked, until ours are in place. The
// library's threads, started meanwhile, keep them blocked for good, so they
// always come to the game's own thread.
EndingSignalsHeld::EndingSignalsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : endingSignals)
        sigaddset(&held, signalNumber);
    pthread_sigmask(SIG_BLOCK, &held, &before);
}

EndingSignalsHeld::~EndingSignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
