// The window's icon: the picture generator's 48-pixel icon as the icon pixmap
// in the WM_HINTS of every window the library opens.
#pragma once

// Has the library give its window the icon pixmap with its other hints;
// call it before allegro_init, which opens the first window.
void setWindowIcon();
