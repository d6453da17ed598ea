# Install rules: the program in bin/, and what it reads from its working directory (its two kernel
# files under src/ and the still picture preview.png) in one data folder, which the desktop entry
# makes the working directory of the program it starts, and what software centres read of it (its
# AppStream metainfo). Everything belongs to the component "edgeink"; the Debian package
# (debian/, made by scripts/package.sh) holds exactly these files.
include(GNUInstallDirs)

set(EDGEINK_DATA_DIR "${CMAKE_INSTALL_DATADIR}/edgeink")
set(EDGEINK_ICON_SIZES 16 24 32 48 64 128 256)

install(TARGETS edgeInk RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT edgeink)
install(FILES src/greyImageFilters.cl src/effectFilter.cl
        DESTINATION "${EDGEINK_DATA_DIR}/src" COMPONENT edgeink)
install(FILES preview.png DESTINATION "${EDGEINK_DATA_DIR}" COMPONENT edgeink)
install(FILES packaging/org.edgeink.EdgeInk.metainfo.xml
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT edgeink)

# The desktop entry and the manual page name the installed program and data folder by their full
# paths, so they are made when they are installed, under the prefix given then (cmake --install
# --prefix), not the one the build was configured with.
function(edgeinkInstallConfigured template destination)
    get_filename_component(name "${template}" NAME_WLE)
    install(CODE "
        set(EDGEINK_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/edgeInk\")
        set(EDGEINK_INSTALLED_DATA \"\${CMAKE_INSTALL_PREFIX}/${EDGEINK_DATA_DIR}\")
        configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/${template}\" \"${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}\" @ONLY)
        file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}\"
             DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\")
        " COMPONENT edgeink)
endfunction()
edgeinkInstallConfigured(packaging/org.edgeink.EdgeInk.desktop.in "${CMAKE_INSTALL_DATADIR}/applications")
edgeinkInstallConfigured(packaging/edgeInk.1.in "${CMAKE_INSTALL_MANDIR}/man1")

# The icon: the drawing itself for menus that scale it, and the fixed sizes others look for,
# rendered from it by the build (target edgeinkIcons) where rsvg-convert is installed.
install(FILES packaging/edgeink.svg
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT edgeink)
find_program(EDGEINK_RSVG_CONVERT rsvg-convert)
if(EDGEINK_RSVG_CONVERT)
    set(renderedIcons)
    foreach(size IN LISTS EDGEINK_ICON_SIZES)
        set(icon "${CMAKE_CURRENT_BINARY_DIR}/packaging/icons/${size}x${size}/edgeink.png")
        add_custom_command(OUTPUT "${icon}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/packaging/icons/${size}x${size}"
            COMMAND "${EDGEINK_RSVG_CONVERT}" --width ${size} --height ${size}
                    --output "${icon}" "${CMAKE_CURRENT_SOURCE_DIR}/packaging/edgeink.svg"
            DEPENDS packaging/edgeink.svg
            COMMENT "Rendering the ${size} x ${size} icon")
        install(FILES "${icon}"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" COMPONENT edgeink)
        list(APPEND renderedIcons "${icon}")
    endforeach()
    add_custom_target(edgeinkIcons ALL DEPENDS ${renderedIcons})
else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): the icon is installed as its SVG alone")
endif()
