# The .deb. `cpack -G DEB` in a built tree makes build/quarventa_<version>_<arch>.deb, always
# for /usr, whatever CMAKE_INSTALL_PREFIX the tree was configured with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarventa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${QUARVENTA_MAINTAINER}")
set(CPACK_PACKAGE_CONTACT "${QUARVENTA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller for networked sequential power units")
# Lines under 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "QUARVENTA controls sequential power units: rack devices with eight
switched outputs that power up one after another, each after its own delay.
It finds the units on the network by UDP broadcast and lists them; connected
to one, it shows its state, switches its outputs, writes delay times and
power-up outputs, renames channels and changes the unit's network settings.
A unit simulator, quarventa-unit-sim, lets it run without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_PROGRAM "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPrograms.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No Homepage field while the project has no site (packaging/ProjectInfo.cmake).
if(QUARVENTA_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUARVENTA_HOMEPAGE}")
endif()
# The control server's options are a conffile; its user is made on install. The scripts only
# tell systemd of the unit: it is never enabled or started by the package.
if(TARGET quarventa-cli)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm
        ${CMAKE_CURRENT_LIST_DIR}/conffiles)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()
include(CPack)
