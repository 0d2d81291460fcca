# The Debian package of the operator's tools (cpack -G DEB in the build folder; scripts/package).
# The programs install from their own folders; here the server files, the portable launcher that
# skelder copies, and the package itself.
install(FILES ${PROJECT_SOURCE_DIR}/server/download.php ${PROJECT_SOURCE_DIR}/server/README.md
        DESTINATION share/quarnel COMPONENT tools)

# The portable launcher folder that scripts/package assembles; a build without it installs the
# tools alone.
set(QUARNEL_PORTABLE_DIR ${CMAKE_BINARY_DIR}/portable/quarnel-launcher)
install(DIRECTORY ${QUARNEL_PORTABLE_DIR}/ DESTINATION lib/quarnel COMPONENT tools
        USE_SOURCE_PERMISSIONS OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel-tools)
set(CPACK_PACKAGE_VENDOR Quarnel)
set(CPACK_PACKAGE_CONTACT "Quarnel developers <dev@quarnel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Quarnel game launcher: publisher, skelder, pngpack, terminal updater and launcher template")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.com/")
# The dependencies come from the programs' own links (dpkg-shlibdeps). The launcher template
# carries its libraries; they are private to it, and what they need of the system is declared
# like the programs' needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QUARNEL_PORTABLE_DIR}/${QUARNEL_LIBRARY_FOLDER})
include(CPack)
