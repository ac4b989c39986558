# Installation into the usual places of a Linux desktop, and a Debian package.
#
# The programs go to bin/ (shell/, analyse/ with its manual page) and the
# help library to share/speko/ (resources/help/); here: the desktop entry,
# the AppStream metadata, the icon in the hicolor theme, speko's manual
# page, and the package's copyright, changelog and lintian overrides.
set(speko_install_dir "${PROJECT_SOURCE_DIR}/resources/install")
set(speko_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/speko")

install(FILES "${speko_install_dir}/org.speko.speko.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${speko_install_dir}/org.speko.speko.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size 32 128)
  install(FILES "${speko_install_dir}/speko-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME speko.png)
endforeach()
install(FILES "${speko_install_dir}/speko.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# The manual page names the data directory of this install. The changelog is
# installed compressed like the manual pages (gzip -9n), as Debian wants it.
speko_install_man_page(docs/speko.1.in)
configure_file("${speko_install_dir}/changelog" "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog" COPYONLY)
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz"
                   COMMAND "${SPEKO_GZIP}" -9nkf changelog
                   WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/doc"
                   DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog"
                   VERBATIM)
add_custom_target(speko_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz" "${speko_install_dir}/copyright"
        DESTINATION "${speko_doc_dir}")
install(FILES "${speko_install_dir}/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME speko)

# cpack --preset package (or cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr).
set(CPACK_PACKAGE_NAME "speko")
set(CPACK_PACKAGE_VENDOR "The SPEKO developers")
set(CPACK_PACKAGE_CONTACT "SPEKO developers <speko@speko.example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://speko.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time audio spectrum analyser")
set(CPACK_PACKAGE_DESCRIPTION
    "SPEKO takes frames of 64 to 8192 samples from the sound card's line input or\n"
    "microphone, or from one of four built-in test signals, weights each frame with\n"
    "a window function, transforms it with a fast Fourier transform and draws the\n"
    "normalised magnitude spectrum on a linear or logarithmic axis.\n"
    ".\n"
    "speko-analyse computes the same spectra of a sound file, bit for bit, and\n"
    "writes them as CSV or draws them as PNG.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The package installs where the program looks for its help library
# (SPEKO_DATADIR, from the install prefix).
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# Stripped as Debian strips: see speko_install_program (cmake/SpekoInstall.cmake).
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: Qt's translations, so that the toolkit's own texts
# (file dialog, message-box buttons) are in the program's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
