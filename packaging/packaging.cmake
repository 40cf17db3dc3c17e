# SPDX-License-Identifier: MIT
# Installing as a desktop program, the Debian package, and their checks.
#   cmake --install build --prefix PREFIX
#   cpack --config build/CPackConfig.cmake -B build/package
include(GNUInstallDirs)

set(QUORVANE_HOMEPAGE https://github.com/quorvane/quorvane)
set(QUORVANE_HOMEPAGE_RAW https://raw.githubusercontent.com/quorvane/quorvane)
set(QUORVANE_MAINTAINER "Quorvane developers <quorvane@users.noreply.github.com>")
set(QUORVANE_RELEASE_DATE 2026-12-13)
set(QUORVANE_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${QUORVANE_APP_ID}.metainfo.xml.in
               ${packaging_out}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_out}/copyright @ONLY)
foreach(page quorvane.1 quorvane-board.1 changelog)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.in ${packaging_out}/${page} @ONLY)
    # -n: no name or time stamp in the header, so the package is reproducible.
    add_custom_command(OUTPUT ${packaging_out}/${page}.gz
        COMMAND gzip -9nkf ${page}
        DEPENDS ${packaging_out}/${page}
        WORKING_DIRECTORY ${packaging_out}
        VERBATIM)
    list(APPEND packaging_gz ${packaging_out}/${page}.gz)
endforeach()
add_custom_target(quorvane_compressed_docs ALL DEPENDS ${packaging_gz})

# Debian's packages expect 0755 whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs link only the system's libraries, so the installed binaries
# carry no search path of their own (Qt's project setup would add one).
function(quorvane_install_program target)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
quorvane_install_program(quorvane)
# The board tool is defined elsewhere, possibly later in the configure run.
function(quorvane_install_board)
    if(TARGET quorvane-board)
        quorvane_install_program(quorvane-board)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvane_install_board)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QUORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_out}/${QUORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(side 48 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/assets/quorvane-${side}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
            RENAME ${QUORVANE_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/ui/assets/quorvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUORVANE_APP_ID}.svg)
install(FILES ${packaging_out}/quorvane.1.gz ${packaging_out}/quorvane-board.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The firmware a board builder flashes, every image the build made and the
# source they came from. A build without gpasm has none: it says so at
# configure time and in the package's description, instead of shipping
# without it unnoticed.
set(QUORVANE_FIRMWARE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/quorvane/firmware)
if(QUORVANE_FIRMWARE_HEXFILES)
    install(FILES ${QUORVANE_FIRMWARE_HEXFILES} ${QUORVANE_FIRMWARE_SOURCES}
            DESTINATION ${QUORVANE_FIRMWARE_INSTALL_DIR})
    set(firmware_note "The board's firmware, one Intel HEX image per bit rate and its assembler
source, is in /usr/${QUORVANE_FIRMWARE_INSTALL_DIR}.")
else()
    message(WARNING "gpasm not found (Debian package gputils): the install and the package "
                    "carry no firmware, and the package's description says so")
    set(firmware_note "This build carries no firmware for the board: gpasm (gputils) was
missing when it was built.")
endif()
# The package's name, not the project's: Debian looks for the licence there.
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane developers")
set(CPACK_PACKAGE_CONTACT ${QUORVANE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its display plugins at run time, so the linker cannot name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# Without it a Wayland desktop runs the program through Xwayland, or not at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "position hobby RC servos through a serial port
Quorvane positions up to eight hobby RC servos from a PC. Each of its eight
knobs sends a two-byte command, the servo's channel and its position, down a
serial line to a PIC16F84 or Basic Stamp servo controller board. The serial
port and bit rate are chosen in a dialog and kept between runs.
${firmware_note}")
include(CPack)

set(packaging_checks ${PROJECT_SOURCE_DIR}/tests/packaging)
# The firmware files the install must hold, by name; empty without gpasm.
set(firmware_names)
foreach(hex IN LISTS QUORVANE_FIRMWARE_HEXFILES)
    get_filename_component(name ${hex} NAME)
    list(APPEND firmware_names ${name})
endforeach()
if(firmware_names)
    list(APPEND firmware_names quorvane-servo.asm quorvane-servo-fast.asm)
endif()
list(JOIN firmware_names " " firmware_names)
add_test(NAME install_tree
    COMMAND bash ${packaging_checks}/install_tree.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
            ${QUORVANE_APP_ID} $<TARGET_EXISTS:quorvane-board> "${firmware_names}")
add_test(NAME deb_package
    COMMAND bash ${packaging_checks}/deb_package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
            "${firmware_names}")
add_test(NAME version_touches_nothing
    COMMAND bash ${packaging_checks}/version_touches_nothing.sh $<TARGET_FILE:quorvane>)
# Both install the same build tree, which writes its manifest into it.
set_tests_properties(install_tree deb_package PROPERTIES RESOURCE_LOCK quorvane_install)
set_tests_properties(install_tree deb_package version_touches_nothing PROPERTIES TIMEOUT 300)
# cpack and lintian alone took more than 5 minutes on the 2-core machine at a load of 14.
set_tests_properties(deb_package PROPERTIES TIMEOUT 900)
