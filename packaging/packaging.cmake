# SPDX-License-Identifier: MIT
# Installing as a desktop program, the Debian packages, and their checks.
#   cmake --install build --prefix PREFIX
#   cpack --config build/CPackConfig.cmake -B build/package
# One build makes three packages, so that each user takes only what they need:
#   quorvane           the program (component program): Qt only
#   quorvane-board     the virtual board (component board): links libgpsim,
#                      which Debian ships only inside gpsim, with GTK 2
#   quorvane-firmware  the board's firmware and the board builder's guide
#                      (component firmware), the same on every architecture
include(GNUInstallDirs)

set(QUORVANE_HOMEPAGE https://github.com/quorvane/quorvane)
set(QUORVANE_HOMEPAGE_RAW https://raw.githubusercontent.com/quorvane/quorvane)
set(QUORVANE_MAINTAINER "Quorvane developers <quorvane@users.noreply.github.com>")
set(QUORVANE_RELEASE_DATE 2026-12-13)
set(QUORVANE_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")

# What the firmware package holds, from the firmware build's own lists: every
# image it made, its sources and the files they include.
set(QUORVANE_FIRMWARE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/quorvane/firmware)
set(firmware_hex_names)
set(firmware_source_names)
if(QUORVANE_FIRMWARE_HEXFILES)
    foreach(file IN LISTS QUORVANE_FIRMWARE_HEXFILES)
        get_filename_component(name ${file} NAME)
        list(APPEND firmware_hex_names ${name})
    endforeach()
    foreach(file IN LISTS QUORVANE_FIRMWARE_SOURCES)
        get_filename_component(name ${file} NAME)
        list(APPEND firmware_source_names ${name})
    endforeach()
endif()
# Only a board that runs the firmware is worth a package of its own: the one
# without gpsim is the decoder alone, and cmake --install still installs it.
if(TARGET quorvane-board AND QUORVANE_BOARD_FIRMWARE)
    set(make_board_package ON)
else()
    set(make_board_package OFF)
    message(WARNING "gpsim's library or headers not found (Debian package gpsim-dev): "
                    "cpack makes no quorvane-board package")
endif()
if(NOT firmware_hex_names)
    message(WARNING "gpasm not found (Debian package gputils): no firmware is installed "
                    "and cpack makes no quorvane-firmware package")
endif()

# The manual pages and the guide name every image installed, the one that
# finds the rate first; their lines are made here from the build's lists.
# Without images the pages keep a roff comment in their place.
set(QUORVANE_MAN_FIRMWARE ".\\\" This build made no firmware.")
set(QUORVANE_GUIDE_IMAGES)
if(firmware_hex_names)
    set(man ".TP\n.I /usr/${QUORVANE_FIRMWARE_INSTALL_DIR}/\n")
    string(APPEND man "The firmware to flash into the board's PIC16F84, from the package\n")
    string(APPEND man ".BR quorvane\\-firmware ,\nwith its guide in\n")
    string(APPEND man ".IR /usr/share/doc/quorvane\\-firmware/ :\n.RS\n")
    if(QUORVANE_FIRMWARE_AUTO_HEX)
        string(APPEND man ".TP\n.I quorvane\\-servo\\-auto.hex\n")
        string(APPEND man "Finds the bit rate from the line by itself, any of the rates below,\n")
        string(APPEND man "and follows a change of rate in the program.\n")
        string(APPEND man "It remembers the rate: switched on at the rate it last worked at,\n")
        string(APPEND man "it obeys from the first command. At a new rate the first command\n")
        string(APPEND man "is only measured, not obeyed; the board obeys from the next one on.\n")
        string(APPEND QUORVANE_GUIDE_IMAGES
            "| `quorvane-servo-auto.hex` | any of the rates below, found from the line |\n")
    endif()
    foreach(rate IN LISTS QUORVANE_FIRMWARE_RATES)
        string(APPEND man ".TP\n.I quorvane\\-servo\\-${rate}.hex\n")
        string(APPEND man "${rate}\\ bit/s only: the program's bit rate must match.\n")
        string(APPEND QUORVANE_GUIDE_IMAGES "| `quorvane-servo-${rate}.hex` | ${rate} bit/s only |\n")
    endforeach()
    list(TRANSFORM firmware_source_names REPLACE "-" "\\\\-" OUTPUT_VARIABLE roff_sources)
    list(JOIN roff_sources ", " roff_sources)
    string(APPEND man ".TP\n.IR \"${roff_sources}\"\nThe assembler sources the images come from.\n.RE")
    set(QUORVANE_MAN_FIRMWARE "${man}")
endif()

set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${QUORVANE_APP_ID}.metainfo.xml.in
               ${packaging_out}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_out}/copyright @ONLY)
set(QUORVANE_GUIDE board-builders-guide.md)
foreach(page quorvane.1 quorvane-board.1 changelog ${QUORVANE_GUIDE})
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
function(quorvane_install_program target component)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()
# Debian wants each package's licence and changelog under its own name.
function(quorvane_install_package_docs package component)
    install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

quorvane_install_program(quorvane program)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QUORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${packaging_out}/${QUORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
foreach(side 48 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/assets/quorvane-${side}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
            RENAME ${QUORVANE_APP_ID}.png COMPONENT program)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/ui/assets/quorvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUORVANE_APP_ID}.svg COMPONENT program)
install(FILES ${packaging_out}/quorvane.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
quorvane_install_package_docs(quorvane program)

if(TARGET quorvane-board)
    quorvane_install_program(quorvane-board board)
    install(FILES ${packaging_out}/quorvane-board.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT board)
    quorvane_install_package_docs(quorvane-board board)
endif()

# The board looks for its images here (share/quorvane/firmware beside bin/).
if(firmware_hex_names)
    install(FILES ${QUORVANE_FIRMWARE_HEXFILES} ${QUORVANE_FIRMWARE_SOURCES}
            DESTINATION ${QUORVANE_FIRMWARE_INSTALL_DIR} COMPONENT firmware)
    install(FILES ${packaging_out}/${QUORVANE_GUIDE}.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane-firmware COMPONENT firmware)
    quorvane_install_package_docs(quorvane-firmware firmware)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
if(make_board_package)
    list(APPEND CPACK_COMPONENTS_ALL board)
endif()
if(firmware_hex_names)
    list(APPEND CPACK_COMPONENTS_ALL firmware)
endif()
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane developers")
set(CPACK_PACKAGE_CONTACT ${QUORVANE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE quorvane)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVANE_HOMEPAGE})

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
# Qt finds its display plugins at run time, so the linker cannot name them.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS qt6-qpa-plugins)
# Without it a Wayland desktop runs the program through Xwayland, or not at all.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS qt6-wayland)
if(make_board_package)
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS quorvane-board)
endif()
if(firmware_hex_names)
    set(firmware_note "The board's firmware and a guide to building the board are in the package
quorvane-firmware.")
else()
    set(firmware_note "This build made no firmware for the board: gpasm (gputils) was missing
when it was built.")
endif()
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "position hobby RC servos through a serial port
Quorvane positions up to eight hobby RC servos from a PC. Each of its eight
knobs sends a two-byte command, the servo's channel and its position, down a
serial line to a PIC16F84 or Basic Stamp servo controller board. The serial
port and bit rate are chosen in a dialog and kept between runs.
${firmware_note}")

set(CPACK_DEBIAN_BOARD_PACKAGE_NAME quorvane-board)
# libgpsim comes from gpsim itself; the board needs nothing of the program's
# package, since it carries its own copy of the line and command code.
set(CPACK_DEBIAN_BOARD_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_BOARD_PACKAGE_RECOMMENDS quorvane-firmware)
set(CPACK_DEBIAN_BOARD_DESCRIPTION
    "virtual servo board for trying Quorvane without hardware
quorvane-board stands in for Quorvane's PIC16F84 servo controller board at
the far end of a pseudo-terminal that Quorvane opens like any serial port.
It shows the eight servos turning to the commands it receives, and either
decodes them itself or runs the board's real firmware in gpsim's simulated
PIC16F84, in real time.")

set(CPACK_DEBIAN_FIRMWARE_PACKAGE_NAME quorvane-firmware)
set(CPACK_DEBIAN_FIRMWARE_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_FIRMWARE_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_FIRMWARE_DESCRIPTION
    "firmware for Quorvane's PIC16F84 servo controller board
The firmware for the board that Quorvane drives: Intel HEX images ready for
any PIC16F84 programmer, one that finds the bit rate from the line and one for
each bit rate, with their assembler sources for gputils' gpasm. A guide to
building the board comes with them: the pins and parts, which image to flash,
the commands it obeys, the watchdog, and how to try an image in quorvane-board
before flashing it.")
include(CPack)

set(packaging_checks ${PROJECT_SOURCE_DIR}/tests/packaging)
list(JOIN firmware_hex_names " " hex_names)
list(JOIN firmware_source_names " " source_names)
set(firmware_names "${hex_names} ${source_names}")
string(STRIP "${firmware_names}" firmware_names)
add_test(NAME install_tree
    COMMAND bash ${packaging_checks}/install_tree.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
            ${QUORVANE_APP_ID} $<TARGET_EXISTS:quorvane-board> "${firmware_names}")
add_test(NAME deb_package
    COMMAND bash ${packaging_checks}/deb_package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
            $<BOOL:${make_board_package}> "${hex_names}" "${source_names}" ${QUORVANE_GUIDE}.gz)
add_test(NAME packages_without_tools
    COMMAND bash ${packaging_checks}/packages_without_tools.sh ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
            ${CMAKE_GENERATOR} ${CMAKE_MAKE_PROGRAM} ${CMAKE_CXX_COMPILER})
add_test(NAME version_touches_nothing
    COMMAND bash ${packaging_checks}/version_touches_nothing.sh $<TARGET_FILE:quorvane>)
# Both install the same build tree, which writes its manifest into it.
set_tests_properties(install_tree deb_package PROPERTIES RESOURCE_LOCK quorvane_install)
set_tests_properties(install_tree deb_package packages_without_tools version_touches_nothing
                     PROPERTIES TIMEOUT 300)
# cpack and lintian alone took more than 5 minutes on the 2-core machine at a load of 14.
set_tests_properties(deb_package PROPERTIES TIMEOUT 900)
