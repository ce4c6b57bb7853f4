# Writes the version header: the project's version and, in a git checkout,
# the revision it was built from. The file is rewritten only when its text
# changes, so a build after a commit recompiles the one source that reads it.
#   cmake -DVERSION=1.2.3 -DSOURCE_DIR=... -DOUTPUT=.../LumoVersion.h -P Version.cmake
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=10 HEAD
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(revision "")
  endif()
endif()
set(text "#pragma once\n#define LUMO_VERSION \"${VERSION}\"\n#define LUMO_REVISION \"${revision}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
