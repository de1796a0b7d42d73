#!/bin/bash
# Installs the game one way into a scratch root, and starts the installed
# command on the PATH as a player would: from /, with the root's command
# folder first on the PATH. It must print the project's version, pass the
# game's exit status on, show the court and paddles and end on Escape with
# status 0 (installed_game_test), and say in one line when its pictures have
# gone. Run under tests/support/with_xvfb.sh.
#
#   install_test.sh relative SOURCE-DIR GAME-TEST VERSION
#       the install directories relative, as GNUInstallDirs has them, under
#       /usr/local; installed under another prefix, into a DESTDIR
#   install_test.sh absolute SOURCE-DIR GAME-TEST VERSION
#       absolute install directories in Debian's games layout, installed
#       into a DESTDIR
#   install_test.sh package PACKAGE-DIR GAME-TEST VERSION
#       the Debian package, unpacked into a scratch root
# The first two build the game alone, in a build tree of their own: no tests,
# and GoogleTest and Xlib not even looked for.
set -euo pipefail
way=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

fail() {
    echo "install_test ($way): $*" >&2
    exit 1
}

# Every file the layout must hold, relative to the root.
expectFiles() {
    for file in "$@"; do
        [ -e "$root/$file" ] || fail "not installed: /$file"
    done
}

# Runs the installed command found on the PATH from / and checks it.
checkCommand() {
    local bindir=$1 version status output
    local path="$root$bindir:$PATH"
    [ "$(PATH=$path command -v rally)" = "$root$bindir/rally" ] || fail "no command rally in $bindir"

    version=$(cd / && PATH=$path rally --version) || fail "rally --version failed"
    [ "$version" = "rally $2" ] || fail "rally --version printed '$version', not 'rally $2'"

    status=0
    (cd / && PATH=$path rally --no-such-option 2>/dev/null) || status=$?
    [ $status -eq 2 ] || fail "a wrong option ended with status $status through the command, not the game's 2"

    RALLY_COMMAND=$(PATH=$path command -v rally) "$game_test" || fail "the installed game did not play as it should"
    checkLinks "$root$bindir/rally" "$root$3" "$2"

    # Without its pictures the command says so in one line and exits with 1.
    rm -rf "$root$3"
    status=0
    output=$(cd / && PATH=$path rally 2>&1) || status=$?
    [ $status -eq 1 ] || fail "without its pictures the command ended with status $status, not 1"
    [ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] && [[ $output == "rally: "* ]] ||
        fail "without its pictures the command wrote '$output', not one line starting 'rally: '"
    echo "install_test ($way): installed under $root, played and ended as it should"
}

# The command started through symlinks to it (absolute, relative, chained),
# by a relative path, and with PATH empty, from elsewhere: it must still start
# the program in the pictures' folder, which its help names; through the
# chained links the game must play.
checkLinks() {
    local command=$1 expectedVersion=$3 pictures links link output
    pictures=$(readlink -f "$2")
    links=$scratch/links
    mkdir -p "$links/deeper"
    ln -s "$command" "$links/absolute"
    ln -s "$(realpath --relative-to="$links" "$command")" "$links/relative"
    ln -s ../relative "$links/deeper/chained"
    ln -s "$links/deeper/chained" "$links/chained-absolute"
    for link in absolute relative deeper/chained chained-absolute; do
        output=$(cd / && "$links/$link" --help) || fail "rally --help through the symlink $link failed"
        [[ $output == *"working directory, now $pictures."* ]] ||
            fail "through the symlink $link the game did not start in $pictures: $output"
        output=$(cd "$links" && "./$link" --help) || fail "./$link --help, started in $links, failed"
        [[ $output == *"working directory, now $pictures."* ]] ||
            fail "as ./$link the game did not start in $pictures: $output"
        output=$(cd / && env PATH= "$links/$link" --help) || fail "rally --help through $link with PATH empty failed"
        [[ $output == *"working directory, now $pictures."* ]] ||
            fail "with PATH empty, through $link, the game did not start in $pictures: $output"
    done
    output=$(cd "$(dirname "$command")" && env PATH= ./rally --version) ||
        fail "./rally --version with PATH empty failed"
    [ "$output" = "rally $expectedVersion" ] || fail "./rally --version with PATH empty printed '$output'"
    RALLY_COMMAND=$links/chained-absolute "$game_test" ||
        fail "the installed game did not play as it should through chained symlinks"
}

# Configures, builds and installs the game alone into the root, with the
# given cache settings.
installGameAlone() {
    cmake -S "$source" -B "$scratch/build" -DBUILD_TESTING=OFF \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON "$@" \
        >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "the game alone does not configure"; }
    cmake --build "$scratch/build" -j 2 >"$scratch/build.log" 2>&1 ||
        { cat "$scratch/build.log"; fail "the game alone does not build"; }
}

case $way in
relative)
    source=$2 game_test=$3 version=$4
    installGameAlone -DCMAKE_INSTALL_PREFIX=/usr/local
    DESTDIR=$root cmake --install "$scratch/build" --prefix /opt/rally >/dev/null
    expectFiles opt/rally/bin/rally opt/rally/libexec/rally/rally opt/rally/share/rally/back256.bmp \
        opt/rally/share/rally/paddle.bmp opt/rally/share/rally/N0.bmp opt/rally/share/rally/N7.bmp \
        opt/rally/share/rally/sounds/wall.wav opt/rally/share/rally/sounds/return.wav \
        opt/rally/share/rally/sounds/goal.wav opt/rally/share/rally/sounds/won.wav opt/rally/share/applications/rally.desktop opt/rally/share/metainfo/org.example.rally.metainfo.xml \
        opt/rally/share/icons/hicolor/48x48/apps/rally.png opt/rally/share/icons/hicolor/128x128/apps/rally.png \
        opt/rally/share/icons/hicolor/256x256/apps/rally.png opt/rally/share/man/man6/rally.6 \
        opt/rally/share/doc/rally/LICENSE opt/rally/share/doc/rally/NEWS opt/rally/share/doc/rally/README.md
    checkCommand /opt/rally/bin "$version" /opt/rally/share/rally
    ;;
absolute)
    source=$2 game_test=$3 version=$4
    installGameAlone -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=/usr/games \
        -DRALLY_INSTALL_PROGRAMDIR=/usr/lib/games/rally -DRALLY_INSTALL_PICTURESDIR=/usr/share/games/rally
    DESTDIR=$root cmake --install "$scratch/build" >/dev/null
    expectFiles usr/games/rally usr/lib/games/rally/rally usr/share/games/rally/back256.bmp \
        usr/share/games/rally/sounds/goal.wav usr/share/games/rally/sounds/won.wav usr/share/applications/rally.desktop usr/share/man/man6/rally.6 \
        usr/share/doc/rally/LICENSE usr/share/doc/rally/NEWS usr/share/doc/rally/README.md
    checkCommand /usr/games "$version" /usr/share/games/rally
    ;;
package)
    game_test=$3 version=$4
    package=$(ls "$2"/rally_*.deb)
    dpkg-deb -x "$package" "$root"
    expectFiles usr/games/rally usr/libexec/rally/rally usr/share/games/rally/back256.bmp \
        usr/share/games/rally/paddle.bmp usr/share/games/rally/N0.bmp usr/share/games/rally/N7.bmp \
        usr/share/games/rally/sounds/wall.wav usr/share/games/rally/sounds/return.wav \
        usr/share/games/rally/sounds/goal.wav usr/share/games/rally/sounds/won.wav usr/share/applications/rally.desktop usr/share/metainfo/org.example.rally.metainfo.xml \
        usr/share/icons/hicolor/48x48/apps/rally.png usr/share/icons/hicolor/128x128/apps/rally.png \
        usr/share/icons/hicolor/256x256/apps/rally.png usr/share/man/man6/rally.6.gz \
        usr/share/doc/rally/copyright usr/share/doc/rally/changelog.gz
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not $version"
    [ "$(dpkg-deb -f "$package" Section)" = games ] || fail "the package is not in section games"
    file -b "$root/usr/libexec/rally/rally" | grep -q ', stripped' || fail "the packaged program is not stripped"
    checkCommand /usr/games "$version" /usr/share/games/rally
    ;;
*)
    fail "no such way of installing"
    ;;
esac
