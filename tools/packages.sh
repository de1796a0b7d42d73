# The Debian packages each script needs, in one place: sourced by
# tools/play.sh, tools/test.sh and tools/fuzz.sh.

# What the game needs to build: the library, the X libraries it links with
# directly, the launch sequence's library, SDL's headers (SDL itself is
# loaded at run time), ENet, which carries online play, and the libraries
# that ask a router to forward the host's port (UPnP, NAT-PMP).
gamePackages=(cmake g++ make pkg-config liballegro4-dev libx11-dev libxau-dev libxcb1-dev libxext-dev libxrandr-dev
    libstartup-notification0-dev libsdl2-dev libenet-dev libminiupnpc-dev libnatpmp-dev)

# What the tests and the benchmark need beside it: GoogleTest, the X servers
# and their tools, the packaging tools, the desktops (openbox, GNOME's and
# KDE's compositors), the sound server, and a router of the tests' own in
# network namespaces (miniupnpd with nftables).
testPackages=(googletest libgtest-dev xvfb xauth xdotool imagemagick x11-utils
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils libxxf86vm-dev
    dpkg-dev file desktop-file-utils appstream lintian man-db devscripts
    x11-xkb-utils openbox wmctrl mutter kwin-wayland xterm xwayland dbus dbus-daemon
    pipewire pipewire-bin pipewire-pulse pulseaudio-utils wireplumber
    gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base python3-gi
    iproute2 nftables miniupnpd-nftables python3)

# What the fuzzers need beside the game's: clang and its fuzzing runtime.
fuzzPackages=(clang libclang-rt-14-dev)
