# speko_layer_library(name LINKS deps...): a static library of every .cpp in
# the calling folder (not its subfolders), so that several people can add
# files to a layer without touching its build file. An empty layer is an
# interface library until its first source arrives.
function(speko_layer_library name)
  cmake_parse_arguments(L "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(ex IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${L_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_LINKS})
  endif()
endfunction()
