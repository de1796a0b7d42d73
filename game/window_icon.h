// The window's icon: the picture generator's icons/rally.xpm, compiled in.
#pragma once

// Hands the icon to the library, which gives it to the window it opens in
// allegro_init; call it before allegro_init.
void setWindowIcon();
