// What the game does when the X display fails it: the connection lost.
#pragma once

// Has the X library report a lost display connection in the game's own words
// and end the game at once (status 1). Set before the library opens the
// display.
void handleDisplayFaults();
