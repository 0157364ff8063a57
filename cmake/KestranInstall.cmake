# Install rules (`cmake --install`) in the Debian layout, split into the components that the
# packages are made of:
#   server  kestran32, libKestlib32.so.N and libKestlib64.so.N (the runtime parts)
#   panel   VelmoraCtrl64 with its desktop file and icon (when the panel is part of the build)
#   tools   kestranctl, lasersim, kestran-mqtt (with its example broker configuration)
#   tango   the TANGO device server kestran-tango (when libtango is part of the build), with an
#           example file database
#   dev     the C headers in include/kestran/, the .so links, kestlib.pc, the CMake package
#   python  the Python module `kestran`
# Man pages of the programs go with the program's component. Included at the end of the top
# CMakeLists, after every folder has made its targets (the Python module's own rules are in
# python/CMakeLists.txt).

# The folders come from KestranInstallDirs.cmake (included before the folders).
include(CMakePackageConfigHelpers)
set(KESTRAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestlib)

# --- programs ------------------------------------------------------------------------------
foreach(program_component kestran32:server VelmoraCtrl64:panel kestranctl:tools lasersim:tools
                          kestran-mqtt:tools kestran-tango:tango)
  string(REPLACE ":" ";" pair ${program_component})
  list(GET pair 0 program)
  list(GET pair 1 component)
  if(TARGET ${program})
    # Installed without a run path: the library is found in the loader's usual folders.
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  endif()
endforeach()

# --- the client library --------------------------------------------------------------------
foreach(lib Kestlib32 Kestlib64)
  if(TARGET ${lib})
    install(TARGETS ${lib}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT server NAMELINK_COMPONENT dev)
  endif()
endforeach()

if(TARGET Kestlib64)
  install(FILES ${PROJECT_SOURCE_DIR}/clientlib/kestlib.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestran COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/clientlib/lasdef/lasdef.h
                ${PROJECT_SOURCE_DIR}/clientlib/lasdef/kxprotocol.h
                ${PROJECT_SOURCE_DIR}/clientlib/lasdef/kxcaps.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestran/lasdef COMPONENT dev)

  # pkg-config: `pkg-config --cflags --libs kestlib` for the 64-bit library.
  file(RELATIVE_PATH KESTLIB_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" KESTLIB_PC_UP "${KESTLIB_PC_UP}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/kestlib.pc.in
                 ${PROJECT_BINARY_DIR}/install/kestlib.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/kestlib.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

  # CMake package: find_package(Kestlib) gives Kestlib::Kestlib64 and Kestlib::Kestlib32.
  configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/install/KestlibConfig.cmake.in
    ${PROJECT_BINARY_DIR}/install/KestlibConfig.cmake
    INSTALL_DESTINATION ${KESTRAN_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/KestlibConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/install/KestlibConfig.cmake
                ${PROJECT_BINARY_DIR}/install/KestlibConfigVersion.cmake
          DESTINATION ${KESTRAN_INSTALL_CMAKEDIR} COMPONENT dev)
endif()

# --- the MQTT bridge's example broker configuration -----------------------------------------
if(TARGET kestran-mqtt)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/kestran-mqtt/examples/mosquitto.conf
                ${PROJECT_SOURCE_DIR}/tools/kestran-mqtt/examples/kestran.acl
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestran-tools/examples COMPONENT tools)
endif()

# --- the TANGO device server's example file database --------------------------------------
if(TARGET kestran-tango)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/kestran-tango/examples/kestran-tango.db
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestran-tango/examples COMPONENT tango)
endif()

# --- the panel's desktop entry and icon ----------------------------------------------------
if(TARGET VelmoraCtrl64)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/install/velmoractrl64.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT panel)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/install/velmoractrl64.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT panel)
endif()

# --- man pages from the programs' --help, made with help2man at build time ----------------
find_program(HELP2MAN help2man)
option(KESTRAN_MANPAGES "Make the programs' man pages with help2man" ON)
if(KESTRAN_MANPAGES AND NOT HELP2MAN)
  message(STATUS "help2man not found: no man pages")
endif()
if(KESTRAN_MANPAGES AND HELP2MAN)
  set(manpages)
  foreach(entry
      "kestran32|server|the laser server"
      "VelmoraCtrl64|panel|the laser's operator panel"
      "kestranctl|tools|command-line client of the laser server"
      "lasersim|tools|emulator of the laser controller and the dye module"
      "kestran-mqtt|tools|bridge between the laser server and an MQTT broker"
      "kestran-tango|tango|the laser as a TANGO device")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(GET entry 1 component)
    list(GET entry 2 summary)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    # The program answers --help and --version without a display and without touching a
    # running system (bounded in time all the same, so that a program that does not know the
    # options fails the build instead of hanging it). Compressed as Debian keeps man pages
    # (gzip -n: no time stamp).
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen timeout 60
              ${HELP2MAN} --no-info --no-discard-stderr --section=1
                          --name=${summary} --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9 -n -f ${page}
      DEPENDS ${program}
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND manpages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(kestran_manpages ALL DEPENDS ${manpages})
endif()
