# Programs that load game-logic modules (the client, the boot tests, the boot benchmark).
#
# A module links against nothing from the core: every core symbol it uses must come from the
# program, so that it registers into the program's own registries (one copy of the engine's
# static state per process). The program therefore exports its symbols and takes the core's
# libraries whole, not only the members it uses itself.

# The project's static libraries reachable from `targets` through their link interfaces.
function(ovix_core_static_libraries out)
  set(seen)
  set(result)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND result ${t})
    endif()
    get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    if(deps)
      foreach(d ${deps})
        if(NOT d MATCHES "^\\$<" AND TARGET ${d})
          list(APPEND queue ${d})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# ovix_module_host(<program> [UPTO <layer>]): the program hosts the core's layers (every layer
# below the tools, from OVIX_LAYERS), or the layers up to <layer>.
function(ovix_module_host program)
  cmake_parse_arguments(H "" "UPTO" "" ${ARGN})
  if(H_UPTO)
    ovix_layers_upto(wanted ${H_UPTO})
  else()
    ovix_core_layers(wanted)
  endif()
  set(layers)
  foreach(layer ${wanted})
    if(TARGET ${layer})
      list(APPEND layers ${layer})
    endif()
  endforeach()
  ovix_core_static_libraries(libs ${layers})
  set_target_properties(${program} PROPERTIES ENABLE_EXPORTS ON)
  set(archives)
  foreach(lib ${libs})
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  target_link_libraries(${program} PRIVATE ${layers} ${CMAKE_DL_LIBS})
  target_link_options(${program} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
endfunction()

# ovix_game_module(<target> <sources...>): a game-logic module (a shared library whose soname
# is its name), built against the core's headers only.
function(ovix_game_module target)
  add_library(${target} SHARED ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
endfunction()
