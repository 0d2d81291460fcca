# Building image packs and appending the launcher's resource bundle to an executable.
#
#   quarnel_image_pack(<name> OUTPUT <file> [PICTURES <id>=<file.png>...] [LIST <list-file>])
#     Adds a target <name> that builds the image pack <file> with pngpack. PICTURES are relative
#     to the current source folder; a LIST file holds one ID=FILE.png a line, relative to the
#     list's folder (see pngpack --help).
#
#   quarnel_append_bundle(<target> PACK <pack-target-or-file> [FONT <file>] [STRINGS <file.json>]
#                         [STRIP])
#     After every link of the executable <target>, appends the default bundle with skelder: the
#     image pack as resource 1, the font (default app/font/TrajanPro.otf) as "TrajanPro", and the
#     string table (default app/strings/strings.json). `strip` drops appended data, so STRIP strips
#     the executable first; never strip the result afterwards (no `cmake --install --strip`).
#     The settings record is not part of it: operators write it with skelder. The target also
#     gets app/LauncherMark.cpp, the mark by which skelder knows a launcher whose bundle was
#     stripped (skelder writes only into launchers).

set(QUARNEL_DEFAULT_FONT ${CMAKE_CURRENT_LIST_DIR}/../app/font/TrajanPro.otf)
set(QUARNEL_DEFAULT_STRINGS ${CMAKE_CURRENT_LIST_DIR}/../app/strings/strings.json)
set(QUARNEL_LAUNCHER_MARK ${CMAKE_CURRENT_LIST_DIR}/../app/LauncherMark.cpp)
cmake_path(NORMAL_PATH QUARNEL_LAUNCHER_MARK)
cmake_path(NORMAL_PATH QUARNEL_DEFAULT_FONT)
cmake_path(NORMAL_PATH QUARNEL_DEFAULT_STRINGS)

# Tools run at build time even in sanitizer builds; a leak report must not fail the build.
set(QUARNEL_TOOL_ENV ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)

function(quarnel_image_pack name)
  cmake_parse_arguments(ARG "" "OUTPUT;LIST" "PICTURES" ${ARGN})
  if(NOT ARG_OUTPUT)
    message(FATAL_ERROR "quarnel_image_pack(${name}): OUTPUT is required")
  endif()
  set(arguments "")
  set(depends "")
  foreach(picture IN LISTS ARG_PICTURES)
    if(NOT picture MATCHES "^(-?[0-9]+)=(.+)$")
      message(FATAL_ERROR "quarnel_image_pack(${name}): \"${picture}\" is not ID=FILE.png")
    endif()
    set(file ${CMAKE_MATCH_2})
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND arguments "${CMAKE_MATCH_1}=${file}")
    list(APPEND depends ${file})
  endforeach()
  if(ARG_LIST)
    set(list ${ARG_LIST})
    cmake_path(ABSOLUTE_PATH list BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(GET list PARENT_PATH list_dir)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} lines)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(line MATCHES "^(-?[0-9]+)[ \t]*=[ \t]*(.+)$")
        set(file ${CMAKE_MATCH_2})
        cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${list_dir})
        list(APPEND depends ${file})
      endif()
    endforeach()
    list(APPEND arguments "@${list}")
    list(APPEND depends ${list})
  endif()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${QUARNEL_TOOL_ENV} $<TARGET_FILE:pngpack> build ${ARG_OUTPUT} ${arguments}
    DEPENDS pngpack ${depends}
    COMMENT "Building image pack ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${ARG_OUTPUT})
  set_target_properties(${name} PROPERTIES QUARNEL_IMAGE_PACK ${ARG_OUTPUT})
endfunction()

function(quarnel_append_bundle target)
  cmake_parse_arguments(ARG "STRIP" "PACK;FONT;STRINGS" "" ${ARGN})
  if(NOT ARG_PACK)
    message(FATAL_ERROR "quarnel_append_bundle(${target}): PACK is required")
  endif()
  if(TARGET ${ARG_PACK})
    get_target_property(pack ${ARG_PACK} QUARNEL_IMAGE_PACK)
    add_dependencies(${target} ${ARG_PACK})
  else()
    set(pack ${ARG_PACK})
    cmake_path(ABSOLUTE_PATH pack BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(font ${QUARNEL_DEFAULT_FONT})
  if(ARG_FONT)
    set(font ${ARG_FONT})
  endif()
  set(strings ${QUARNEL_DEFAULT_STRINGS})
  if(ARG_STRINGS)
    set(strings ${ARG_STRINGS})
  endif()

  if(ARG_STRIP)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_STRIP} $<TARGET_FILE:${target}>
      COMMENT "Stripping ${target} before its resources are appended"
      VERBATIM)
  endif()
  target_sources(${target} PRIVATE ${QUARNEL_LAUNCHER_MARK})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QUARNEL_TOOL_ENV} $<TARGET_FILE:skelder> $<TARGET_FILE:${target}>
            --add ${pack} --id 1 --add ${font} --name TrajanPro --strings ${strings}
    COMMENT "Appending the resource bundle to ${target}"
    VERBATIM)
  add_dependencies(${target} skelder)
  # A changed pack, font or table relinks the target, which appends the new bundle.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${pack} ${font} ${strings})
endfunction()
