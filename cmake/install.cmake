# Installing the game (program, assets, desktop entry, metainfo, icons) and its Debian package.
#
# The installed game finds its assets from where it is (BASE/../share/willbound/assets, the
# made sounds and music merged in), so nothing of this machine is compiled in. The build tree
# tells its programs where its assets are in a file beside them instead.

set(WB_APP_ID "org.willbound.Willbound" CACHE STRING "Reverse-DNS id of the desktop entry, metainfo and icon")
set(WB_HOMEPAGE "https://willbound.example" CACHE STRING "Home page the metainfo names")
set(WB_SCREENSHOT_URL "${WB_HOMEPAGE}/screenshots" CACHE STRING "Where the metainfo's screenshots (docs/*.png, installed under share/willbound/screenshots) are published")

foreach(dir . tests tests/jvm tools bench fuzz)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/${dir}/willbound-assets.txt
    CONTENT "${CMAKE_SOURCE_DIR}/assets\n${CMAKE_BINARY_DIR}/assets\n")
endforeach()

# The 256 px icon, drawn by the game's own rasteriser.
add_executable(svg_png ${CMAKE_SOURCE_DIR}/tools/svg_png.cpp)
target_link_libraries(svg_png PRIVATE wb_all)
set(WB_DESKTOP_OUT ${CMAKE_BINARY_DIR}/desktop)
add_custom_command(OUTPUT ${WB_DESKTOP_OUT}/icon-256.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WB_DESKTOP_OUT}
  COMMAND svg_png ${CMAKE_SOURCE_DIR}/assets/desktop/willbound.svg 256 ${WB_DESKTOP_OUT}/icon-256.png
  DEPENDS svg_png ${CMAKE_SOURCE_DIR}/assets/desktop/willbound.svg
  COMMENT "Drawing the 256 px icon")
add_custom_target(wb_icon ALL DEPENDS ${WB_DESKTOP_OUT}/icon-256.png)
# The window names itself by the id, so that the desktop finds its entry and icon.
target_compile_definitions(wb_platform PRIVATE WB_APP_ID="${WB_APP_ID}")
configure_file(${CMAKE_SOURCE_DIR}/assets/desktop/willbound.desktop.in ${WB_DESKTOP_OUT}/${WB_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/assets/desktop/willbound.metainfo.xml.in ${WB_DESKTOP_OUT}/${WB_APP_ID}.metainfo.xml @ONLY)

# The game looks for share/ beside bin/, so the two folders are fixed names under the prefix.
install(TARGETS willbound RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION share/willbound/assets
  PATTERN "*.in" EXCLUDE PATTERN recipes EXCLUDE PATTERN scores EXCLUDE)
# Whatever the build made into its second assets root the game may read: all of it goes along.
install(DIRECTORY ${CMAKE_BINARY_DIR}/assets/ DESTINATION share/willbound/assets)
install(FILES ${WB_DESKTOP_OUT}/${WB_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${WB_DESKTOP_OUT}/${WB_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/assets/desktop/willbound.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${WB_APP_ID}.svg)
install(FILES ${WB_DESKTOP_OUT}/icon-256.png DESTINATION share/icons/hicolor/256x256/apps RENAME ${WB_APP_ID}.png)
install(FILES ${CMAKE_SOURCE_DIR}/docs/title.png ${CMAKE_SOURCE_DIR}/docs/board.png ${CMAKE_SOURCE_DIR}/docs/dialogue.png
  ${CMAKE_SOURCE_DIR}/docs/choice.png DESTINATION share/willbound/screenshots)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME willbound)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn-based tile puzzle game with a story told in dialogue")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Marta Vell walks down the long stair into the underworld to recruit a choir
of demons. Each chapter is a board of tiles to cross on a budget of will:
kick skeletons and stones aside, time the spike traps, carry keys to lock
boxes, then talk the demon at the end of it round.")
set(CPACK_PACKAGE_CONTACT "Willbound developers <support@${WB_MAIL_DOMAIN}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${WB_HOMEPAGE})
# dpkg-shlibdeps names the Debian packages of the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A text family the game does not ship falls back on DejaVu Sans from the system.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)

# The installed game and the package, tried from outside the source and build trees.
file(READ ${CMAKE_SOURCE_DIR}/assets/build.json WB_INSTALL_BUILD_LIST)
string(JSON WB_INSTALL_SCENES LENGTH "${WB_INSTALL_BUILD_LIST}")
add_test(NAME install COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_test.sh install ${CMAKE_BINARY_DIR}
  ${CMAKE_SOURCE_DIR} ${WB_APP_ID} ${WB_INSTALL_SCENES} $<BOOL:${WB_SANITIZE}>)
add_test(NAME debian_package COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_test.sh package ${CMAKE_BINARY_DIR}
  ${CMAKE_SOURCE_DIR} ${WB_APP_ID} ${WB_INSTALL_SCENES} $<BOOL:${WB_SANITIZE}>)
set_tests_properties(install debian_package PROPERTIES
  ENVIRONMENT "ALSOFT_DRIVERS=null;SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;WB_CMAKE=${CMAKE_COMMAND};WB_CPACK=${CMAKE_CPACK_COMMAND}")
