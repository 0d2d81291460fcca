# Manual pages of the programs on the PATH, written at build time from each program's --help
# (scripts/help-to-man), so a page says what the program it comes with says. A sanitizer or
# fuzz build makes none: its programs are for tests, and running them at build time would
# only add the sanitizers' noise.
if(QUARNEL_SANITIZE OR QUARNEL_FUZZ)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QUARNEL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(_quarnel_man_pages)
# quarnel_man_page(TARGET SUMMARY): TARGET.1 in section 1, NAME's line SUMMARY.
function(quarnel_man_page target summary)
  set(page ${QUARNEL_MAN_DIR}/${target}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARNEL_MAN_DIR}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/help-to-man $<TARGET_FILE:${target}>
            1 ${PROJECT_VERSION} ${summary} ${page}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/scripts/help-to-man
    COMMENT "Manual page of ${target}"
    VERBATIM)
  set(_quarnel_man_pages ${_quarnel_man_pages} ${page} PARENT_SCOPE)
endfunction()

quarnel_man_page(quarnel-publish "publish a game folder as a Quarnel update server folder")
quarnel_man_page(skelder "write the settings and resources of a Quarnel launcher")
quarnel_man_page(pngpack "build, list and extract the image pack of a Quarnel launcher")
quarnel_man_page(quarnel-update "bring a game folder up to date from a Quarnel update server")
add_custom_target(quarnel_man_pages ALL DEPENDS ${_quarnel_man_pages})
install(FILES ${_quarnel_man_pages} DESTINATION share/man/man1 COMPONENT tools)
