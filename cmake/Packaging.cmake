# Installation into the usual places of a Linux desktop, and a Debian package.
#
# The programs go to bin/ (shell/, analyse/ with its manual page) and the help library to share/speko/
# (resources/help/); here: the desktop entry, the AppStream metadata and the
# icon in the hicolor theme.
set(speko_install_dir "${PROJECT_SOURCE_DIR}/resources/install")

install(FILES "${speko_install_dir}/org.speko.SPEKO.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${speko_install_dir}/org.speko.SPEKO.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size 32 128)
  install(FILES "${speko_install_dir}/speko-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME speko.png)
endforeach()

# cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME "speko")
set(CPACK_PACKAGE_VENDOR "The SPEKO developers")
set(CPACK_PACKAGE_CONTACT "The SPEKO developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time audio spectrum analyser")
set(CPACK_PACKAGE_DESCRIPTION
    "SPEKO takes frames of 64 to 8192 samples from the sound card's line input or\n"
    "microphone, or from one of four built-in test signals, weights each frame with\n"
    "a window function, transforms it with a fast Fourier transform and draws the\n"
    "normalised magnitude spectrum on a linear or logarithmic axis.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The package installs where the program looks for its help library
# (SPEKO_DATADIR, from the install prefix): configure a package build with
# -DCMAKE_INSTALL_PREFIX=/usr.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The SPEKO developers")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
