# Install folders, set before the folders are read so that every install rule uses the same.
# Debian keeps libraries in the multiarch folder lib/<multiarch>, also under prefixes other
# than /usr, so that the installed tree looks the same wherever it is unpacked.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (lib/<multiarch> on Debian)")
endif()
include(GNUInstallDirs)
set(KESTRAN_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE PATH
    "Where the Python module kestran is installed (relative to the prefix)")
