# Install rules and the Debian package.
#
#   cmake --install build --prefix /usr/local     # install the tree
#   cpack --config build/CPackConfig.cmake        # build/velmor_<version>_<arch>.deb
#
# Everything goes under the prefix: the launcher and velmor-peer in bin/,
# the web-process extension in lib/velmor/web-extensions (the launcher finds
# it from its own folder, so the tree works wherever it is unpacked), the
# velmor_peer library with its headers and pkg-config file, and the docs.
# The page scripts are compiled into the launcher and need no files.

install(TARGETS velmor-launcher velmor-peer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velmor-web-extension LIBRARY DESTINATION ${VELMOR_EXTENSION_INSTALL_DIR})
install(TARGETS velmor_peer ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/peer/include/velmor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

# The pkg-config file finds the prefix from its own folder.
file(RELATIVE_PATH VELMOR_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VELMOR_PC_TO_PREFIX "${VELMOR_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/velmor_peer.pc.in ${CMAKE_BINARY_DIR}/velmor_peer.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velmor_peer.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- the Debian package ---

set(VELMOR_PACKAGE_MAINTAINER "velmor maintainers <maintainers@velmor.example>"
    CACHE STRING "Maintainer field of the Debian package")

# Debian wants a compressed changelog (the package is native: no Debian
# revision) and compressed manual pages.
set(VELMOR_DEB_EXTRA ${CMAKE_BINARY_DIR}/package)
string(TIMESTAMP VELMOR_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${VELMOR_DEB_EXTRA}/changelog
     "velmor (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from the velmor source tree.\n\n"
     " -- ${VELMOR_PACKAGE_MAINTAINER}  ${VELMOR_PACKAGE_DATE}\n")
find_program(GZIP_EXECUTABLE gzip REQUIRED)
execute_process(COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${VELMOR_DEB_EXTRA}/changelog)
foreach(PAGE velmor-launcher.1 velmor-peer.1)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package/${PAGE} ${VELMOR_DEB_EXTRA}/${PAGE} COPYONLY)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${VELMOR_DEB_EXTRA}/${PAGE})
  install(FILES ${VELMOR_DEB_EXTRA}/${PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VENDOR "velmor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELMOR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window host for desktop web applications with a separate backend")
set(CPACK_PACKAGE_DESCRIPTION
    "velmor-launcher shows an application's web pages in native windows
(GTK 3, WebKitGTK) and is driven over a Unix socket by a backend
process written in any language, which also receives the pages' calls.

The package also holds velmor-peer, a backend to talk to the launcher by
hand, the velmor_peer C++ library for backends and tests, and the
reference of the protocol and the page API.")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The library dependencies come from the binaries themselves, but for the
# libraries the launcher loads on first use.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libspeechd2, libcanberra-gtk3-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

install(FILES ${VELMOR_DEB_EXTRA}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)

# The package test: build the package, unpack it, run what it holds.
add_test(NAME package_deb COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 600)
