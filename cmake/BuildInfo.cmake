# Writes the console's version and build into OUT from IN (script mode, run
# at every build): PROJECT_VERSION comes from the one project() line, the
# build is the source tree's commit (with "-modified" when it has changes)
# and the build type. configure_file leaves OUT alone when nothing changed,
# so an unchanged tree recompiles nothing.
#   cmake -DIN=... -DOUT=... -DSOURCE_DIR=... -DVERSION=... -DBUILD_TYPE=... -P BuildInfo.cmake
set(VELA_COMMIT "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=10 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE commit_result ERROR_QUIET)
  if(commit_result EQUAL 0 AND commit)
    set(VELA_COMMIT ${commit})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
                            --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status_result ERROR_QUIET)
    if(status_result EQUAL 0 AND changes)
      string(APPEND VELA_COMMIT "-modified")
    endif()
  endif()
endif()
set(VELA_VERSION ${VERSION})
set(VELA_BUILD "${VELA_COMMIT}")
if(BUILD_TYPE)
  string(APPEND VELA_BUILD " ${BUILD_TYPE}")
endif()
configure_file(${IN} ${OUT} @ONLY)
