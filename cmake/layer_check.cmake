# The layer check: every #include "x/..." of the module's and the host's sources must look down.
#   cmake -DFLORRIM_SOURCE_DIR=<tree> -P cmake/layer_check.cmake
# Fails, naming each file, on an include that climbs up a layer or crosses into the other stack, and on
# an operating-system header or an #if on _WIN32 in the module above the platform layer.
# <florrim/...> (include/, the interface with a host) may be included everywhere.
#
# Each folder lists what it may include: "x/" a whole folder, "x/y.h" one header. The module's stack,
# bottom up: foundation, platform, filesystem, services, tags, module. The host is a stack of its own.
# The platform layer and the host take from the foundation only the header-only calendar arithmetic.
cmake_minimum_required(VERSION 3.20)

set(FLORRIM_LAYER_RULES
  "foundation=foundation/"
  "platform=platform/ foundation/civil_calendar.h"
  "filesystem=filesystem/ platform/win32api.h foundation/"
  "services=services/ foundation/"
  "tags=tags/ services/ filesystem/ platform/win32api.h foundation/"
  "module=module/ tags/ services/ foundation/"
  "host=host/ foundation/civil_calendar.h")

# Above the platform layer the module sees the operating system only through platform/win32api.h.
set(FLORRIM_OS_FREE_FOLDERS foundation filesystem services tags module)
set(FLORRIM_OS_HEADERS "windows\\.h|unistd\\.h|fcntl\\.h|dirent\\.h|sys/[a-z_]+\\.h|pthread\\.h|dlfcn\\.h|io\\.h|direct\\.h")

if(NOT FLORRIM_SOURCE_DIR)
  message(FATAL_ERROR "layer check: pass -DFLORRIM_SOURCE_DIR=<source tree>")
endif()

set(violations 0)
foreach(rule ${FLORRIM_LAYER_RULES})
  string(REPLACE "=" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  separate_arguments(allowed)
  file(GLOB_RECURSE sources "${FLORRIM_SOURCE_DIR}/${folder}/*.h" "${FLORRIM_SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        continue() # a file of the same folder, by its bare name
      endif()
      set(ok FALSE)
      foreach(entry ${allowed})
        string(LENGTH "${entry}" length)
        string(SUBSTRING "${included}" 0 ${length} head)
        if(entry MATCHES "/$" AND head STREQUAL entry)
          set(ok TRUE)
        elseif(included STREQUAL entry)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH shown "${FLORRIM_SOURCE_DIR}" "${source}")
        string(REPLACE ";" " " shownAllowed "${allowed}")
        message("layer check: ${shown} includes \"${included}\"; ${folder}/ may include only: ${shownAllowed}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
    if(folder IN_LIST FLORRIM_OS_FREE_FOLDERS)
      file(STRINGS "${source}" osLines REGEX
           "^[ \t]*#[ \t]*(include[ \t]*<(${FLORRIM_OS_HEADERS})>|if(def)?[ \t(]*(defined[ \t(]*)?_WIN32)")
      foreach(line ${osLines})
        file(RELATIVE_PATH shown "${FLORRIM_SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        message("layer check: ${shown} has \"${line}\"; above platform/ the system is reached through platform/win32api.h")
        math(EXPR violations "${violations} + 1")
      endforeach()
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "layer check: ${violations} line(s) break the layer rules (see CONTRIBUTING.md, Layers)")
endif()
