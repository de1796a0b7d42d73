#include "window_icon.h"

#include "icons/rally.xpm"

// The library's X11 port reads its window icon, XPM data, from this variable
// when it creates the window. Its headers do not declare it, so we do.
extern "C" void* allegro_icon;

void setWindowIcon()
{
    // The library only reads the XPM lines; they stay constant.
    allegro_icon = const_cast<char**>(rally_xpm);
}
