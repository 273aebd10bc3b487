# Installing like a desktop program: both programs in bin/, the catalogs in share/tessaly/locale,
# the menu entry, the icon in the hicolor theme, the AppStream metainfo, the man pages and the
# licence; `cpack -G DEB` in the build folder packs the same files into a .deb whose dependencies
# come from the shared libraries the programs link. Included at the end of the top CMakeLists.txt.
#
# The PNG icons are rendered from the SVG once and kept beside it; after changing the drawing:
#   rsvg-convert -w 48 -h 48 data/icons/org.tessaly.Tessaly.svg -o data/icons/tessaly-48.png
#   rsvg-convert -w 256 -h 256 data/icons/org.tessaly.Tessaly.svg -o data/icons/tessaly-256.png

include(GNUInstallDirs)

set(TESSALY_APP_ID org.tessaly.Tessaly)
set(data_dir ${CMAKE_SOURCE_DIR}/data)

target_compile_definitions(tessaly_appcore PRIVATE TESSALY_VERSION="${PROJECT_VERSION}")

if(TARGET tessaly)
  # The window's own icon, for a start from the build folder where no icon theme has it.
  set_property(TARGET tessaly PROPERTY AUTORCC ON)
  # Format 1 stores no file times, so the program does not change with the icon's checkout time.
  set_property(TARGET tessaly PROPERTY AUTORCC_OPTIONS --format-version 1)
  target_sources(tessaly PRIVATE ${data_dir}/icons/icons.qrc)
endif()

foreach(program tessaly tessaly-batch)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The catalogs as the build folder holds them: locale/<code>/LC_MESSAGES/default.mo.
# The metadata module, opened at the first file with tags (src/imaging/photo_tags.h).
install(TARGETS tessaly_photo_tags LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tessaly)
install(DIRECTORY ${CMAKE_BINARY_DIR}/locale/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaly/locale
        FILES_MATCHING PATTERN "*.mo")

install(FILES ${data_dir}/${TESSALY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data_dir}/${TESSALY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${data_dir}/icons/${TESSALY_APP_ID}.svg DESTINATION ${icon_dir}/scalable/apps)
foreach(size 48 256)
  install(FILES ${data_dir}/icons/tessaly-${size}.png DESTINATION ${icon_dir}/${size}x${size}/apps
          RENAME ${TESSALY_APP_ID}.png)
endforeach()

# Man pages compressed, as the distribution keeps them.
find_program(GZIP gzip REQUIRED)
set(man_pages)
# The runner's page takes its option list and its key reference from the declarations the runner
# itself is built from (cmake/man_page.cpp); tests/app/man_page_test.cpp compares the two.
add_executable(tessaly_man_page ${CMAKE_SOURCE_DIR}/cmake/man_page.cpp)
target_link_libraries(tessaly_man_page PRIVATE tessaly_core)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/tessaly-batch.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND tessaly_man_page ${data_dir}/man/tessaly-batch.1.in ${CMAKE_BINARY_DIR}/man/tessaly-batch.1
  DEPENDS ${data_dir}/man/tessaly-batch.1.in tessaly_man_page
  COMMENT "Generating man page tessaly-batch.1")
set(man_sources ${data_dir}/man/tessaly.1 ${CMAKE_BINARY_DIR}/man/tessaly-batch.1)
foreach(source ${man_sources})
  get_filename_component(page ${source} NAME)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP} -9 -n -c ${source} > ${gz}
    DEPENDS ${source} COMMENT "Compressing man page ${page}")
  list(APPEND man_pages ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Bash completion of both programs, where bash-completion looks for them on demand
# (/usr/share/bash-completion/completions for a /usr prefix).
install(FILES ${data_dir}/completion/tessaly ${data_dir}/completion/tessaly-batch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The .deb: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessaly developers")
set(CPACK_PACKAGE_CONTACT "The Tessaly developers <developers@tessaly.org>")
# The summary and the description are the Debian source package's (debian/control), so the two
# packages describe the program alike.
# Read whole, not as a CMake list: the description holds semicolons.
file(READ ${CMAKE_SOURCE_DIR}/debian/control control_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/debian/control)
string(REGEX MATCH "\nDescription: ([^\n]*)\n((( [^\n]*)\n?)*)" description "${control_text}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" body "${CMAKE_MATCH_2}")
string(REGEX REPLACE "(^|\n) " "\\1" body "${body}")
string(STRIP "${body}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libheif is opened when the first HEIC or AVIF file is read (shlibdeps does not see it), and every
# other format works without it; Qt's own dialog texts in the interface language, a Chinese face
# for the window, the Wayland platform. The programs run without any of them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libheif1, qt6-translations-l10n, fonts-wqy-microhei, qt6-wayland")
include(CPack)

# The installed programs tried as a user would (see tests/install/installed_test.sh), and the
# .deb built, installed with apt, run and removed again. Both look at the plain build only: a
# sanitizer build is no program anyone installs.
if(TARGET tessaly AND TARGET tessaly-batch AND NOT TESSALY_SANITIZE)
  add_test(NAME InstalledProgramTest
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/installed_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(InstalledProgramTest PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  add_test(NAME DebianPackageTest
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/deb_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(DebianPackageTest PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# The man page test reads the generated page.
if(TARGET test_app)
  add_dependencies(test_app man_pages)
endif()
