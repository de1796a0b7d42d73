// The requests to end the game that come from outside its keyboard (signals,
// the window's close button, the X display failing it), and the watch that
// makes sure each of them ends it, at every moment of its life.
#pragma once

#include <atomic>
#include <string>

// Set by the window's close button, Escape, the signals that ask the game to
// end and a failed X request, once the screen is up; the frame loop treats it
// as Escape held.
extern std::atomic<bool> quitRequested;

// The first thing the game does. Holds every signal that would end it
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF) blocked in this thread and so in every thread started after,
// the library's included, ignores SIGPIPE, and starts the game's own watch
// thread, which takes those signals as they come:
//   - before openingScreen, a signal ends the game at once, with one line
//     (status 128 + the signal's number);
//   - after, it sets quitRequested, and the frame loop ends the game through
//     its normal shutdown (status 0 for SIGINT, SIGTERM and SIGHUP, 128 + the
//     signal's number for the others); a display that has not answered yet
//     holds nothing of the game, so then it still ends at once.
// The watch also gives up on an X display that does not answer for 10 s
// (one line naming it, status 1), and bounds the shutdown (endingGame).
// Returns false, having written a line, when the thread cannot be started.
bool startEndWatch();

// The screen is being opened on the X display `displayName`: from here on,
// a request to end goes through the normal shutdown, and the display must
// answer (noteDisplayAnswered) at least once every 10 s.
void openingScreen(const std::string& displayName);

// What watches the display reports: it answered, or its connection is gone.
void noteDisplayAnswered();
void noteDisplayGone();
// Whether the display answered since `answers` was read from displayAnswers.
long displayAnswers();
bool displayGone();

// Ends the game through its normal shutdown with status 1, after writing
// `line` (which ends in a newline) on stderr; only the first such failure is
// reported. Safe to call from any thread, the X library's handlers included.
void failGame(const std::string& line);

// The exit status that the requests to end so far ask for: 0 unless a
// signal other than SIGINT, SIGTERM or SIGHUP or a failure came.
int requestedEndStatus();

// The game is shutting down, to exit with `status`. The library's shutdown
// can hang (on its input thread's lock, or on a display that stopped
// answering), so if the process has not ended 3 s from now, the watch ends it
// with `status`.
void endingGame(int status);
