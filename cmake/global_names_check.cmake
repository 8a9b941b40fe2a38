# The global-names check: the module's objects define no global name of their own outside a namespace.
#   cmake -DFLORRIM_NM=<nm> -DFLORRIM_OBJECTS=<a.o|b.o|...> [-DFLORRIM_C_NAMES=<c.o|...>] -P cmake/global_names_check.cmake
# Fails, naming each symbol and its object, on an external symbol that is not in a florrim:: namespace,
# not of a published QUIB name (FLORRIM_PUBLISHED_NAMES), not a Host... operation or a Handle... handler,
# not the entry and not an operator (the module's own operator new and delete, the operators of the QUIB
# types). The objects of FLORRIM_C_NAMES may also define names with C linkage: the platform layer's Win32
# functions.
cmake_minimum_required(VERSION 3.20)

if(NOT FLORRIM_NM OR NOT FLORRIM_OBJECTS)
  message(FATAL_ERROR "global names check: pass -DFLORRIM_NM=<nm> and -DFLORRIM_OBJECTS=<objects>")
endif()

# The QUIB names page authors and host makers know. A QUIB-prefixed name outside this list is ours alone
# and belongs in a namespace. The typedefs of <florrim/abi.h> name no symbol of their own.
set(FLORRIM_PUBLISHED_NAMES
    QUIBArray QUIBByteBuffer QUIBCRC32 QUIBCompareResult QUIBDateTime QUIBDelimitedText QUIBException
    QUIBFileSpecification QUIBFileSystemItem QUIBFolderSpecification QUIBHashedName QUIBObject QUIBOpenFile
    QUIBRequest QUIBString QUIBStringData)

string(REPLACE "|" ";" objects "${FLORRIM_OBJECTS}")
string(REPLACE "|" ";" cObjects "${FLORRIM_C_NAMES}")
list(APPEND objects ${cObjects})

set(violations 0)
foreach(object ${objects})
  execute_process(COMMAND ${FLORRIM_NM} -C --defined-only --extern-only "${object}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "global names check: ${FLORRIM_NM} could not read ${object}")
  endif()
  set(mayUseC FALSE)
  if(object IN_LIST cObjects)
    set(mayUseC TRUE)
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Z] (.+)$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    # The compiler's own: thunks, personality references, the tables of a class named by the class.
    if(symbol MATCHES "^(__|DW\\.ref\\.|\\.)")
      continue()
    endif()
    string(REGEX REPLACE "^(typeinfo name|typeinfo|vtable|VTT|construction vtable|guard variable|non-virtual thunk|virtual thunk|covariant return thunk) (for|to) " "" name "${symbol}")
    # Drop template arguments, then what follows the name's first parenthesis (its parameters, or
    # the lambda or local class inside it), then a template's return type before it.
    set(previous "")
    while(NOT name STREQUAL previous)
      set(previous "${name}")
      string(REGEX REPLACE "<[^<>]*>" "" name "${name}")
    endwhile()
    string(FIND "${name}" "(" open)
    set(hasParameters FALSE)
    if(open GREATER -1)
      set(hasParameters TRUE)
      string(SUBSTRING "${name}" 0 ${open} name)
    endif()
    # An operator is named by what it belongs to: a class, a namespace, or nothing for a free one (the
    # module's own operator new and delete, an operator of the type of its operands).
    if(name MATCHES "^(.*[ :])?operator([^A-Za-z0-9_]|$)")
      string(REGEX REPLACE "operator.*$" "" name "${name}")
      string(REGEX REPLACE "::$" "" name "${name}")
      string(REGEX REPLACE "^.* " "" name "${name}")
      if(name STREQUAL "")
        continue()
      endif()
    else()
      string(REGEX REPLACE "^.* " "" name "${name}")
    endif()
    if(name MATCHES "^(florrim|std|__gnu_cxx)(::|$)" OR name STREQUAL "ProcessQUIBRequest")
      continue()
    endif()
    # A published name, or a member of one: what comes before the first "::" must be in the list.
    string(REGEX REPLACE "::.*$" "" outermost "${name}")
    if(outermost IN_LIST FLORRIM_PUBLISHED_NAMES)
      continue()
    endif()
    if(hasParameters AND name MATCHES "^(Host|Handle)[A-Z][A-Za-z0-9]*$")
      continue()
    endif()
    if(mayUseC AND NOT hasParameters)
      continue() # a function with C linkage: a Win32 function of the platform layer
    endif()
    get_filename_component(shown "${object}" NAME)
    message("global names check: ${shown} defines \"${symbol}\" outside a namespace")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "global names check: ${violations} global name(s); see CONTRIBUTING.md, Names")
endif()
message(STATUS "global names check: no global names outside the rule")
