# Include roots by layer. Every module's headers are reached through a root of its own in the
# build tree (<build>/include-roots/<module>/<module> links to the module's folder), so that
# includes keep their repository-relative spelling ("server/laser/las.h") while a target sees
# only its own root and those of the targets it links: an include of a higher layer is not
# found and the build fails.

set(KESTRAN_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# kestran_include_root(<target> <INTERFACE|PUBLIC|PRIVATE> <module>...)
# Gives the target the include roots of the named modules (folders relative to the top).
function(kestran_include_root target scope)
  foreach(module IN LISTS ARGN)
    string(REPLACE "/" "_" id "${module}")
    set(root "${KESTRAN_INCLUDE_ROOTS}/${id}")
    get_filename_component(parent "${root}/${module}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(REMOVE "${root}/${module}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${module}" "${root}/${module}" SYMBOLIC)
    target_include_directories(${target} ${scope} "${root}")
  endforeach()
endfunction()

# kestran_layer_check(<target> <property> OWN <header>... ABOVE <header>...)
# Tests that each OWN header (the target's own and lower ones) compiles with the include
# directories the target is built with (<property>: INCLUDE_DIRECTORIES, or
# INTERFACE_INCLUDE_DIRECTORIES for a header-only target), and that each ABOVE header (of a
# higher layer) is not found. Nothing when the target is not part of the build.
function(kestran_layer_check target property)
  if(NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "OWN;ABOVE" ${ARGN})
  set(dir "${CMAKE_BINARY_DIR}/layer-check/${target}")
  file(MAKE_DIRECTORY "${dir}")
  foreach(kind OWN ABOVE)
    foreach(header IN LISTS ARG_${kind})
      string(MAKE_C_IDENTIFIER "${header}" hid)
      file(WRITE "${dir}/${hid}.cpp" "#include \"${header}\"\n")
      set(name "layers.${target}.${hid}")
      add_test(NAME ${name}
               COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -fPIC
                       "-I$<JOIN:$<TARGET_PROPERTY:${target},${property}>,;-I>"
                       "${dir}/${hid}.cpp"
               COMMAND_EXPAND_LISTS)
      set_tests_properties(${name} PROPERTIES LABELS layers)
      if(kind STREQUAL "ABOVE")
        # Passes only on the missing header itself, not on any other failure.
        string(REPLACE "." "\\." pattern "${header}: No such file or directory")
        set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${pattern}")
      endif()
    endforeach()
  endforeach()
endfunction()
