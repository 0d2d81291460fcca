# What `cmake --install` puts where, in two components that scripts/package turns into the two
# Debian packages: `tools` (the operator's programs, their manual pages and the server files;
# nothing of a desktop) and `template` (the portable launcher folder skelder copies). The
# programs install from their own folders.
install(FILES ${PROJECT_SOURCE_DIR}/server/download.php ${PROJECT_SOURCE_DIR}/server/README.md
              ${PROJECT_SOURCE_DIR}/server/varnish/quarnel.vcl
        DESTINATION share/quarnel COMPONENT tools)
include(cmake/QuarnelManPages.cmake)

# The portable launcher folder that scripts/package assembles (its launcher already stripped
# around the appended bundle; nothing may strip it again); a build without it installs the
# tools alone.
install(DIRECTORY ${CMAKE_BINARY_DIR}/portable/quarnel-launcher/ DESTINATION lib/quarnel
        COMPONENT template USE_SOURCE_PERMISSIONS OPTIONAL)
