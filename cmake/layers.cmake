# Folders as layers. Each folder is one library target that names the layers it uses,
# and its headers are visible only to itself and to the targets that link it: there is
# no include root for the whole tree. A layer's include root is a directory of its own
# in the build tree holding one symbolic link, <root>/<folder> -> the source folder,
# so that "flv/flv_reader.h" resolves through the flv layer's root and nowhere else; an
# include of a layer the target does not use fails to compile.
#
# The debug trace hook (DMX_TRACE_ENABLED, com/dmx_trace.h) is compiled in for the test
# builds, into every layer above com. The filter library that ships is built without
# it: with the trace on, a Windows build also makes a release copy of each layer the
# library needs, dmx_<layer>_release, over the release copies of the layers it uses.

set(DMX_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# Sources of folders, less their tests, fuzz entry points and programs' mains.
function(dmx_sources out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER all EXCLUDE REGEX "_fuzz\\.cpp$")
  list(FILTER all EXCLUDE REGEX "(/|_)main\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Gives target the include root of folder (PUBLIC, or INTERFACE for an interface
# library). A quoted include that climbs out of its folder ("../") would bypass the
# roots, so a source or header of the folder that has one stops the configuration.
function(dmx_include_root target folder)
  set(root ${DMX_LAYER_ROOTS}/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} climbs REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    if(climbs)
      message(FATAL_ERROR "${file}: '${climbs}' climbs out of its folder: include through the layer's root")
    endif()
  endforeach()
endfunction()

# The release copy of a layer when there is one, else the layer.
function(dmx_release_of out layer)
  if(TARGET dmx_${layer}_release)
    set(${out} dmx_${layer}_release PARENT_SCOPE)
  else()
    set(${out} dmx_${layer} PARENT_SCOPE)
  endif()
endfunction()

# dmx_layer(<layer> [FOLDER dir] [SOURCES_FROM dir...] [PUBLIC layer...] [PRIVATE layer...]
#           [LIBS lib...] [RELEASE])
# The library dmx_<layer> from the sources of SOURCES_FROM (default: the folder, itself
# <layer> unless FOLDER says otherwise), with the folder's include root, linking the
# layers named: PUBLIC for those its headers include, PRIVATE for those only its
# sources do. LIBS: other libraries, PUBLIC. RELEASE: the filter library uses it (see
# above). The uses are recorded for the layering probes.
function(dmx_layer layer)
  cmake_parse_arguments(L "RELEASE" "FOLDER" "SOURCES_FROM;PUBLIC;PRIVATE;LIBS" ${ARGN})
  if(NOT L_FOLDER)
    set(L_FOLDER ${layer})
  endif()
  if(NOT L_SOURCES_FROM)
    set(L_SOURCES_FROM ${L_FOLDER})
  endif()
  dmx_sources(srcs ${L_SOURCES_FROM})
  set(variants dmx_${layer})
  if(L_RELEASE AND WIN32 AND FLVDMX_TESTS)
    list(APPEND variants dmx_${layer}_release)
  endif()
  foreach(target ${variants})
    if(srcs)
      add_library(${target} STATIC ${srcs})
      set(pub PUBLIC)
      set(priv PRIVATE)
    else()
      add_library(${target} INTERFACE)
      set(pub INTERFACE)
      set(priv INTERFACE)
    endif()
    dmx_include_root(${target} ${L_FOLDER})
    foreach(scope PUBLIC PRIVATE)
      foreach(use ${L_${scope}})
        if(target MATCHES "_release$")
          dmx_release_of(dep ${use})
        else()
          set(dep dmx_${use})
        endif()
        if(scope STREQUAL PUBLIC)
          target_link_libraries(${target} ${pub} ${dep})
        else()
          target_link_libraries(${target} ${priv} ${dep})
        endif()
      endforeach()
    endforeach()
    if(L_LIBS)
      target_link_libraries(${target} ${pub} ${L_LIBS})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY dmx_layer_uses_${layer} ${L_PUBLIC} ${L_PRIVATE})
endfunction()

# dmx_layering_probe(<layer> <allowed header> <forbidden header>)
# A test that compiles, as a source of <layer> would be compiled, a file that includes
# a header the layer may use and then one it must not: it passes when the compiler
# finds the first and stops at the second because it cannot find it. The probes build
# in this build tree (one at a time) and are no part of the normal build.
function(dmx_layering_probe layer allowed forbidden)
  # A probe of a header that is gone would pass for the wrong reason.
  foreach(header ${allowed} ${forbidden})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
      message(FATAL_ERROR "layering probe of ${layer}: ${header} does not exist; probe another header")
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER "${layer}_${forbidden}" id)
  set(probe_src ${CMAKE_BINARY_DIR}/layering_probes/${id}.cpp)
  file(WRITE ${probe_src}.in "#include \"${allowed}\"\n#include \"${forbidden}\"\n")
  configure_file(${probe_src}.in ${probe_src} COPYONLY)
  add_library(probe_${id} OBJECT EXCLUDE_FROM_ALL ${probe_src})
  get_property(uses GLOBAL PROPERTY dmx_layer_uses_${layer})
  list(TRANSFORM uses PREPEND dmx_)
  target_link_libraries(probe_${id} PRIVATE dmx_${layer} ${uses})
  string(REPLACE "." "\\." pattern "${forbidden}")
  add_test(NAME layering.${layer}_cannot_include_${forbidden}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target probe_${id})
  # g++: "<header>: No such file or directory"; clang: "'<header>' file not found".
  set_tests_properties(layering.${layer}_cannot_include_${forbidden} PROPERTIES
    PASS_REGULAR_EXPRESSION "${pattern}(: No such file|' file not found)"
    RESOURCE_LOCK build_tree LABELS layering TIMEOUT 120)
endfunction()
