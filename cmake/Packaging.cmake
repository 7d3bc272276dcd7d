# Installation beyond the programs and the Debian package (`make package`, CPack DEB).
#
# Installed layout (prefix /usr in the package):
#   lib/velloria/                 the programs, leafturn-embed and Default/, side by side
#   bin/                          links to the programs
#   share/applications, share/mime/packages, share/icons/hicolor, share/metainfo
#   share/velloria/help           the help pages (not under share/doc, which minimal
#                                 systems leave out, and the programs need them)
#   share/man/man1, share/doc/velloria
# The build folder mirrors the program folder: bin/help holds the help pages.

set(VEL_PKG_SRC ${CMAKE_SOURCE_DIR}/packaging)
set(VEL_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
set(VEL_PROGRAMS leafturn albumtool)
if(TARGET quillbind)
  list(APPEND VEL_PROGRAMS quillbind)
endif()

# ---- help pages: beside the programs in the build folder, share/velloria/help installed
set(VEL_HELP_FILES leafturn.html quillbind.html help.css)
foreach(f ${VEL_HELP_FILES})
  configure_file(${CMAKE_SOURCE_DIR}/data/help/${f} ${CMAKE_BINARY_DIR}/bin/help/${f} COPYONLY)
  install(FILES ${CMAKE_SOURCE_DIR}/data/help/${f} DESTINATION ${CMAKE_INSTALL_DATADIR}/velloria/help)
endforeach()

# ---- a stripped leafturn must still be able to carry an album: the package strips the
# installed programs, so the header step runs again on the installed copy.
if(TARGET leafturn)
  install(CODE "
    set(vel_viewer \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELLORIA_PROGRAM_DIR}/leafturn\")
    execute_process(COMMAND \"$<TARGET_FILE:vel_elf_reserve>\" \"\${vel_viewer}\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"Could not keep ELF bytes 128..135 of \${vel_viewer} free\")
    endif()")
endif()

# ---- links in bin
file(RELATIVE_PATH VEL_BIN_TO_PROGRAMS /${CMAKE_INSTALL_BINDIR} /${VELLORIA_PROGRAM_DIR})
file(MAKE_DIRECTORY ${VEL_PKG_OUT}/bin)
foreach(program ${VEL_PROGRAMS})
  file(CREATE_LINK ${VEL_BIN_TO_PROGRAMS}/${program} ${VEL_PKG_OUT}/bin/${program} SYMBOLIC)
  install(FILES ${VEL_PKG_OUT}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# ---- desktop entries: the viewer opens albums; the editor is offered for them and as the
# viewer's "Edit" action
if(TARGET quillbind)
  set(LEAFTURN_EDIT_ACTION "Actions=edit;\n\n[Desktop Action edit]\nName=Edit\nIcon=quillbind\nExec=quillbind %f")
else()
  set(LEAFTURN_EDIT_ACTION "")
endif()
configure_file(${VEL_PKG_SRC}/leafturn.desktop.in ${VEL_PKG_OUT}/leafturn.desktop @ONLY)
install(FILES ${VEL_PKG_OUT}/leafturn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
if(TARGET quillbind)
  configure_file(${VEL_PKG_SRC}/quillbind.desktop ${VEL_PKG_OUT}/quillbind.desktop COPYONLY)
  install(FILES ${VEL_PKG_OUT}/quillbind.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
else()
  file(REMOVE ${VEL_PKG_OUT}/quillbind.desktop)
endif()

# ---- the album file type
install(FILES ${VEL_PKG_SRC}/velloria-abm.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# ---- AppStream
foreach(program ${VEL_PROGRAMS})
  if(EXISTS ${VEL_PKG_SRC}/org.velloria.${program}.metainfo.xml)
    configure_file(${VEL_PKG_SRC}/org.velloria.${program}.metainfo.xml
                   ${VEL_PKG_OUT}/org.velloria.${program}.metainfo.xml @ONLY)
    install(FILES ${VEL_PKG_OUT}/org.velloria.${program}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  endif()
endforeach()

# ---- icons: the drawn SVGs, and PNG sizes rendered from them at build time
set(VEL_ICONS apps/leafturn mimetypes/application-x-velloria-album)
if(TARGET quillbind)
  list(APPEND VEL_ICONS apps/quillbind)
endif()
set(VEL_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(VEL_RSVG rsvg-convert)
find_program(VEL_MAGICK convert)
set(VEL_ICON_PNGS "")
foreach(icon ${VEL_ICONS})
  get_filename_component(context ${icon} DIRECTORY)
  get_filename_component(name ${icon} NAME)
  set(svg ${VEL_PKG_SRC}/icons/${name}.svg)
  install(FILES ${svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/${context})
  if(NOT VEL_RSVG AND NOT VEL_MAGICK)
    continue()
  endif()
  foreach(size ${VEL_ICON_SIZES})
    set(png ${VEL_PKG_OUT}/icons/${size}x${size}/${context}/${name}.png)
    if(VEL_RSVG)
      set(render ${VEL_RSVG} -w ${size} -h ${size} -o ${png} ${svg})
    else()
      set(render ${VEL_MAGICK} -background none -density 384 ${svg} -resize ${size}x${size} ${png})
    endif()
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VEL_PKG_OUT}/icons/${size}x${size}/${context}
      COMMAND ${render}
      DEPENDS ${svg} VERBATIM)
    list(APPEND VEL_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/${context})
  endforeach()
endforeach()
if(NOT VEL_RSVG AND NOT VEL_MAGICK)
  message(STATUS "Neither rsvg-convert nor ImageMagick found: only the scalable icons are installed")
endif()

# ---- manual pages, the copyright and the changelog (compressed as Debian expects)
set(VEL_DOCS "")
foreach(program ${VEL_PROGRAMS})
  configure_file(${VEL_PKG_SRC}/man/${program}.1 ${VEL_PKG_OUT}/man/${program}.1 @ONLY)
  list(APPEND VEL_DOCS ${VEL_PKG_OUT}/man/${program}.1.gz)
  install(FILES ${VEL_PKG_OUT}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${VEL_PKG_SRC}/changelog.in ${VEL_PKG_OUT}/changelog @ONLY)
list(APPEND VEL_DOCS ${VEL_PKG_OUT}/changelog.gz)
foreach(gz ${VEL_DOCS})
  string(REGEX REPLACE "\\.gz$" "" plain ${gz})
  # -n: no name or time stamp inside, so the package builds the same every time.
  add_custom_command(OUTPUT ${gz} COMMAND gzip -9n -c ${plain} > ${gz} DEPENDS ${plain})
endforeach()
add_custom_target(desktop_files ALL DEPENDS ${VEL_ICON_PNGS} ${VEL_DOCS})
install(FILES ${VEL_PKG_OUT}/changelog.gz ${VEL_PKG_SRC}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velloria)

# ---- the Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velloria)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velloria developers <velloria@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo albums shown as books whose pages turn")
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velloria makes and shows photo albums. Quillbind, the album editor, lays out
pictures and texts on pages with covers, backgrounds, a background sound and an
optional password, and saves an album as one file or as a self-running album.
Leafturn, the viewer, shows an album as a book whose pages turn in an animated
page flip. albumtool makes, inspects and converts albums on the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as a plugin, so dpkg-shlibdeps does not see it: the SVG icon engine that draws the
# tool bar icons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Not a library, so not found by dpkg-shlibdeps: the fonts the pages are laid out with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
# Loaded or called only when a feature needs them, each saying what to install when it is
# missing; what they bring themselves (a network scanner stack, Ghostscript, X tools) does
# not belong on every desktop that shows photo albums: SANE for the editor's Acquire menu,
# GraphicsMagick for the rarer picture formats, the desktop's URL handler for the help
# (every desktop environment has it already).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libsane1, libgraphicsmagick-q16-3, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The desktop's caches (MIME types, desktop entries, icons) are refreshed by the triggers
# of shared-mime-info, desktop-file-utils and the icon theme on install and removal.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
