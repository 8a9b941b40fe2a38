# The layer check: every #include "x/..." of the module's and the host's sources must look down.
#   cmake -DFLORRIM_SOURCE_DIR=<tree> -P cmake/layer_check.cmake
# Fails, naming each file, on an include that climbs up a layer or crosses into the other stack, and on
# an operating-system header or an #if on _WIN32 in the module above the platform layer or in the host
# outside its OS folders.
# <florrim/...> (include/, the interface with a host) may be included everywhere.
#
# Each folder lists what it may include: "x/" a whole folder, "x/y.h" one header, "!x/" not that folder
# (though a wider entry would let it in). A file follows the rule of the deepest folder that has one.
# The module's stack, bottom up: foundation, platform, filesystem, services, tags, module. The host is a
# stack of its own: host/ (the host library), host/server/ above it, host/cli/ (the program) on top.
# The platform layer and the host take from the foundation only its header-only, allocation-free parts:
# the calendar arithmetic and ASCII letter case. The module takes from the platform only the call that
# hands it the configuration read at initialisation.
cmake_minimum_required(VERSION 3.20)

set(FLORRIM_LAYER_RULES
  "foundation=foundation/"
  "platform=platform/ foundation/civil_calendar.h foundation/ascii.h"
  "filesystem=filesystem/ platform/win32api.h foundation/"
  "services=services/ foundation/"
  "tags=tags/ services/ filesystem/ platform/win32api.h foundation/"
  "module=module/ tags/ services/ platform/configuration.h foundation/"
  "host=host/ !host/server/ !host/cli/ foundation/civil_calendar.h foundation/ascii.h"
  "host/server=host/ !host/cli/ foundation/civil_calendar.h foundation/ascii.h"
  "host/cli=host/ foundation/civil_calendar.h foundation/ascii.h")

# Above the platform layer the module sees the operating system only through platform/win32api.h; the
# host sees it only through its OS folders, which the build picks (FLORRIM_OS_FOLDERS).
set(FLORRIM_OS_FREE_FOLDERS foundation filesystem services tags module host)
set(FLORRIM_OS_FOLDERS host/posix host/win32 host/server/posix host/server/win32)
set(FLORRIM_OS_HEADERS "windows\\.h|unistd\\.h|fcntl\\.h|dirent\\.h|sys/[a-z_]+\\.h|pthread\\.h|dlfcn\\.h|io\\.h|direct\\.h|winsock2\\.h|ws2tcpip\\.h|mswsock\\.h|netinet/[a-z_]+\\.h|arpa/[a-z_]+\\.h|netdb\\.h|poll\\.h|pwd\\.h|grp\\.h|spawn\\.h")

if(NOT FLORRIM_SOURCE_DIR)
  message(FATAL_ERROR "layer check: pass -DFLORRIM_SOURCE_DIR=<source tree>")
endif()

# Whether `path` (relative to the tree) is `folder` or lies beneath it.
function(florrim_beneath path folder result)
  string(LENGTH "${folder}/" length)
  string(SUBSTRING "${path}/" 0 ${length} head)
  if(head STREQUAL "${folder}/")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(ruleFolders)
foreach(rule ${FLORRIM_LAYER_RULES})
  string(REGEX REPLACE "=.*$" "" folder "${rule}")
  list(APPEND ruleFolders "${folder}")
endforeach()

set(violations 0)
foreach(rule ${FLORRIM_LAYER_RULES})
  string(REPLACE "=" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  separate_arguments(allowed)
  file(GLOB_RECURSE sources "${FLORRIM_SOURCE_DIR}/${folder}/*.h" "${FLORRIM_SOURCE_DIR}/${folder}/*.cpp")
  string(REGEX REPLACE "/.*$" "" stack "${folder}")
  foreach(source ${sources})
    file(RELATIVE_PATH shown "${FLORRIM_SOURCE_DIR}" "${source}")
    # A deeper folder with a rule of its own takes the file.
    set(deeper FALSE)
    foreach(other ${ruleFolders})
      string(LENGTH "${other}" otherLength)
      string(LENGTH "${folder}" length)
      florrim_beneath("${other}" "${folder}" inside)
      if(inside AND otherLength GREATER length)
        florrim_beneath("${shown}" "${other}" taken)
        if(taken)
          set(deeper TRUE)
        endif()
      endif()
    endforeach()
    if(deeper)
      continue()
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        continue() # a file of the same folder, by its bare name
      endif()
      set(ok FALSE)
      set(refused FALSE)
      foreach(entry ${allowed})
        set(refusing FALSE)
        if(entry MATCHES "^!")
          set(refusing TRUE)
          string(SUBSTRING "${entry}" 1 -1 entry)
        endif()
        string(LENGTH "${entry}" length)
        string(SUBSTRING "${included}" 0 ${length} head)
        if((entry MATCHES "/$" AND head STREQUAL entry) OR included STREQUAL entry)
          if(refusing)
            set(refused TRUE)
          else()
            set(ok TRUE)
          endif()
        endif()
      endforeach()
      if(NOT ok OR refused)
        string(REPLACE ";" " " shownAllowed "${allowed}")
        string(REGEX REPLACE "!([^ ]+)" "(not \\1)" shownAllowed "${shownAllowed}")
        message("layer check: ${shown} includes \"${included}\"; ${folder}/ may include only: ${shownAllowed}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
    set(osFolder FALSE)
    foreach(seam ${FLORRIM_OS_FOLDERS})
      florrim_beneath("${shown}" "${seam}" inSeam)
      if(inSeam)
        set(osFolder TRUE)
      endif()
    endforeach()
    if(stack IN_LIST FLORRIM_OS_FREE_FOLDERS AND NOT osFolder)
      file(STRINGS "${source}" osLines REGEX
           "^[ \t]*#[ \t]*(include[ \t]*<(${FLORRIM_OS_HEADERS})>|if(def)?[ \t(]*(defined[ \t(]*)?_WIN32)")
      foreach(line ${osLines})
        string(STRIP "${line}" line)
        if(stack STREQUAL "host")
          string(REPLACE ";" "/, " osFolders "${FLORRIM_OS_FOLDERS}/")
          message("layer check: ${shown} has \"${line}\"; the host reaches the system only in ${osFolders}")
        else()
          message("layer check: ${shown} has \"${line}\"; above platform/ the system is reached through platform/win32api.h")
        endif()
        math(EXPR violations "${violations} + 1")
      endforeach()
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "layer check: ${violations} line(s) break the layer rules (see CONTRIBUTING.md, Layers)")
endif()
