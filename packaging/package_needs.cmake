# Loaded by CPack before it makes a package: the Debian package needs two
# programs that a machine set up only to build and play the game may lack,
# and without them CPack's own message does not say what to install.
cmake_policy(SET CMP0109 NEW)  # a program is one that may be run
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(RALLY_FILE_PROGRAM file)
  find_program(RALLY_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
  if(NOT RALLY_FILE_PROGRAM OR NOT RALLY_SHLIBDEPS_PROGRAM)
    # Indented, so that CMake keeps the line whole.
    message(FATAL_ERROR " rally: making the Debian package needs the programs file and dpkg-shlibdeps: "
                        "sudo apt-get install file dpkg-dev")
  endif()
endif()
