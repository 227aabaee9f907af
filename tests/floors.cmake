# Checks that every folder includes only the floors below it (the README's "Layout"): the shared
# vocabulary includes nothing else of the tree, data/ and scene/ stand on it alone, data/ takes
# no GL header, the shell includes no tool or test, the kit of the tools and tests includes
# nothing of the viewer, the render's rooms stand on the ones below them, and nothing but tests
# includes tests/.
# Run as: cmake -DSOURCE_DIR=<source root> -P floors.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "floors.cmake: set SOURCE_DIR to the source root")
endif()

# Folder, then the folders whose headers it may include (by their path from the source root).
set(floors
  "app/shared|app/shared"
  "data|app/shared data"
  "scene|app/shared scene"
  "app|app data scene"
  "render/guard|render/guard kit"
  "render/shared|render/shared"
  "render/layer|render/layer render/guard"
  "render/data|render/data render/shared render/guard app data scene"
  "render/modes|render/modes render/data render/layer render/shared render/guard app data scene kit"
  "render/outputs|render/outputs render/modes render/data render/layer render/shared render/guard app data scene kit"
  "render|app data scene render kit"
  "bench|app data scene bench kit"
  "kit|kit"
  "tools|tools kit")

set(faults "")
foreach(floor IN LISTS floors)
  string(REPLACE "|" ";" parts "${floor}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    # A room with rules of its own (the shell's shared room, the render's rooms) is checked by
    # them alone.
    set(inner FALSE)
    foreach(other IN LISTS floors)
      string(REGEX REPLACE "\\|.*" "" room "${other}")
      string(FIND "${room}" "${folder}/" at)
      if(at EQUAL 0 AND source MATCHES "^${room}/")
        set(inner TRUE)
      endif()
    endforeach()
    if(inner)
      continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include")
    foreach(line IN LISTS includes)
      if(line MATCHES "^#include \"([^\"]+)\"")
        set(included "${CMAKE_MATCH_1}")
        if(NOT included MATCHES "/")
          continue()  # beside the file, in its own folder
        endif()
        set(permitted FALSE)
        foreach(below IN LISTS allowed)
          string(LENGTH "${below}/" length)
          string(SUBSTRING "${included}" 0 ${length} start)
          if(start STREQUAL "${below}/")
            set(permitted TRUE)
          endif()
        endforeach()
        # data/ has no GL: the drawing helpers are not for it.
        if(folder STREQUAL "data" AND included STREQUAL "app/shared/gl_draw.h")
          set(permitted FALSE)
        endif()
        if(NOT permitted)
          string(APPEND faults "  ${source}: ${line}\n")
        endif()
      elseif(folder STREQUAL "data" AND line MATCHES "^#include <GL/")
        string(APPEND faults "  ${source}: ${line} (data/ takes no GL header)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that reach a floor above or beside their own:\n${faults}")
endif()
message(STATUS "every include points down a floor")
