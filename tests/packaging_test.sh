#!/bin/bash
# What distributions check of an installed game, run on the files that the
# build makes for installing, and on the package.
#
#   packaging_test.sh desktop-entry DESKTOP-FILE
#   packaging_test.sh metainfo METAINFO-FILE VERSION DATE
#   packaging_test.sh manual-page VERSION DATE MANUAL-PAGE...
#   packaging_test.sh release-notes NEWS-FILE CHANGELOG VERSION DATE
#   packaging_test.sh configure SOURCE-DIR               (no CMake warning)
#   packaging_test.sh package BUILD-DIR PACKAGE-DIR      (makes the package)
#   packaging_test.sh lintian PACKAGE-DIR                 (77: no lintian here)
#   packaging_test.sh hardening PROGRAM PACKAGE-DIR
set -euo pipefail
check=$1
shift

fail() {
    echo "packaging_test ($check): $*" >&2
    exit 1
}

# Fails naming the first of CMake's or CPack's warnings in the log LOG of
# WHAT, with the log shown.
expectNoCmakeWarning() {
    local warning
    warning=$(grep -m 1 -E '^(CMake|CPack)( [A-Za-z]+)* Warning' "$1") || return 0
    cat "$1"
    fail "$2 warns: $warning"
}

case $check in
desktop-entry)
    # desktop-file-validate prints what is wrong and still may exit with 0.
    report=$(desktop-file-validate "$1" 2>&1) || fail "desktop-file-validate failed: $report"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
    for line in Categories=Game\;ArcadeGame\; StartupNotify=true StartupWMClass=rally Icon=rally Exec=rally; do
        grep -qx "$line" "$1" || fail "the desktop entry has no line $line"
    done
    grep -q '^Comment=.' "$1" && grep -q '^Keywords=.' "$1" || fail "the desktop entry needs a comment and keywords"
    ;;
metainfo)
    # Warnings fail the validation as errors do.
    appstreamcli validate --no-net "$1" || fail "appstreamcli validate --no-net failed"
    grep -q "<release version=\"$2\" date=\"$3\"" "$1" || fail "no release $2 of $3 in the metainfo"
    ;;
manual-page)
    version=$1 date=$2
    shift 2
    for page in "$@"; do
        # As Debian's own check of manual pages runs it: any word on stderr
        # is a warning of groff or man.
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
            fail "man could not format $page: $warnings"
        [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
        text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES "EXIT STATUS" ENVIRONMENT; do
            grep -qx "$section" <<<"$text" || fail "$page has no section $section"
        done
        for option in --windowed --fullscreen --scale --help --version; do
            grep -q -- "$option" <<<"$text" || fail "$page does not document $option"
        done
        grep -q "rally $version" <<<"$text" && grep -q "$date" <<<"$text" || fail "$page is not of rally $version, $date"
    done
    ;;
release-notes)
    news=$1 changelog=$2 version=$3 date=$4
    [ "$(head -n 1 "$news")" = "rally $version, $date" ] || fail "NEWS does not open with 'rally $version, $date'"
    dpkg-parsechangelog -l "$changelog" -S Version | grep -qx "$version" || fail "the Debian changelog is not of $version"
    [ "$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)" = "$date" ] ||
        fail "the Debian changelog is not dated $date"
    ;;
configure)
    # Fresh, as a packager and a developer configure: the game alone, and
    # with the tests and the sanitizers.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for options in "-DBUILD_TESTING=OFF" "-DBUILD_TESTING=ON -DRALLY_SANITIZE=ON"; do
        # shellcheck disable=SC2086 # the options are words
        cmake -S "$1" -B "$scratch/build" $options >"$scratch/configure.log" 2>&1 ||
            { cat "$scratch/configure.log"; fail "cmake $options failed"; }
        expectNoCmakeWarning "$scratch/configure.log" "cmake $options"
        rm -rf "$scratch/build"
    done
    ;;
package)
    rm -rf "$2"
    cpack --config "$1/CPackConfig.cmake" -B "$2" >"$1/package.log" 2>&1 || { cat "$1/package.log"; fail "cpack failed"; }
    ls "$2"/rally_*.deb >/dev/null || fail "cpack made no package"
    expectNoCmakeWarning "$1/package.log" cpack
    # The libraries the game is linked with, found by dpkg-shlibdeps: the
    # library's, ENet's for online play, and UPnP's and NAT-PMP's for the
    # router's forward of a host's port.
    depends=$(dpkg-deb -f "$(ls "$2"/rally_*.deb)" Depends)
    for library in liballegro4.4 libenet7 libminiupnpc17 libnatpmp1; do
        grep -q "\b$library\b" <<<"$depends" || fail "the package does not depend on $library: $depends"
    done
    ;;
lintian)
    command -v lintian >/dev/null || { echo "lintian is not installed: not checked"; exit 77; }
    # No error and no warning; the infos are shown.
    status=0
    report=$(lintian --info --display-info --fail-on error,warning "$1"/rally_*.deb 2>&1) || status=$?
    grep -v '^running with root' <<<"$report" || true
    [ $status -eq 0 ] || fail "lintian found errors or warnings"
    ;;
hardening)
    # The hardening Debian 12 builds its own packages with (dpkg-buildflags):
    # position-independent, stack protector, fortified functions, read-only
    # relocations, immediate binding; control-flow protection is not among
    # them there, so it is not asked for. Checked on the program built and
    # on the one in the package.
    command -v hardening-check >/dev/null || fail "hardening-check (from devscripts) is not installed"
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$(ls "$2"/rally_*.deb)" "$unpacked"
    for program in "$1" "$unpacked/usr/libexec/rally/rally"; do
        report=$(hardening-check --nocfprotection "$program" 2>&1) || fail "hardening-check: $report"
        echo "$report"
    done
    ;;
*)
    fail "no such check"
    ;;
esac
