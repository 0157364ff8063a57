# Debian packages through CPack, one per install component (see KestranInstall.cmake):
#   kestran          the server kestran32 with the client libraries
#   kestran-panel    the operator panel VelmoraCtrl64 (when it is part of the build)
#   kestran-tools    kestranctl, the emulator lasersim and the MQTT bridge kestran-mqtt
#   kestran-tango    the TANGO device server kestran-tango (when libtango is part of the build)
#   kestran-dev      headers, .so links, pkg-config file, CMake package
#   python3-kestran  the Python module kestran
# Build them with `cpack -G DEB` in a build folder (best a Release configuration). The
# dependencies on system libraries come from dpkg-shlibdeps (package dpkg-dev).

set(CPACK_PACKAGE_NAME kestran)
set(CPACK_PACKAGE_VENDOR "Kestran project")
set(CPACK_PACKAGE_CONTACT "Kestran developers <kestran@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Laser control server, client library and tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the project's own library in the build's library folder; the link of
# the tools and the panel to it is the package dependency on `kestran` below. The library
# package carries a shlibs file for programs built against it elsewhere.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(kestran_components server tools dev python)
if(TARGET VelmoraCtrl64)
  list(INSERT kestran_components 1 panel)
endif()
if(TARGET kestran-tango)
  list(APPEND kestran_components tango)
endif()
set(CPACK_COMPONENTS_ALL ${kestran_components})

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME kestran)
set(CPACK_DEBIAN_PANEL_PACKAGE_NAME kestran-panel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kestran-tools)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME kestran-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kestran)
set(CPACK_DEBIAN_TANGO_PACKAGE_NAME kestran-tango)

set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "laser control server with its client library\n The server kestran32 owns the serial lines of the laser controller and the dye\n module; the client libraries libKestlib64 and libKestlib32 connect programs to it.")
set(CPACK_COMPONENT_PANEL_DESCRIPTION
    "operator panel of the kestran laser server\n VelmoraCtrl64 shows the laser's front panel on screen and operates it.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "command-line client, MQTT bridge and device emulator for the kestran laser server\n kestranctl operates the laser from scripts; kestran-mqtt publishes its status and\n events on an MQTT broker and takes allowed commands from it; lasersim emulates the\n laser controller and the dye module on a pseudo-terminal.")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "development files of the kestran client library\n C headers, pkg-config file (kestlib) and CMake package (find_package(Kestlib)).")
set(CPACK_COMPONENT_TANGO_DESCRIPTION
    "TANGO device server of the kestran laser\n kestran-tango serves the laser as TANGO devices of class KestranLaser: State and\n Status, attributes with change and archive events, the laser's commands. It runs\n with the TANGO database or without one (-nodb). Read-only unless configured.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python module for the kestran laser server\n The module kestran drives the laser server through the client library (ctypes).")

# What dpkg-shlibdeps cannot see: the packages' links among each other, the Python
# interpreter, and the server the library starts (loaded with dlopen, not linked).
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_PANEL_DEPENDS server)
set(CPACK_COMPONENT_TOOLS_DEPENDS server)
set(CPACK_COMPONENT_DEV_DEPENDS server)
set(CPACK_COMPONENT_PYTHON_DEPENDS server)
set(CPACK_COMPONENT_TANGO_DEPENDS server)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "pkg-config")

include(CPack)
