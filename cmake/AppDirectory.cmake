# The application directory, the unit of install and of update:
#
#   quorvin                      the executable (the relaunch target)
#   register-desktop             registers the directory with the desktop
#   share/applications/          the desktop entry (declares quorvin: URLs)
#   share/icons/hicolor/         the icons
#   share/metainfo/              the AppStream metainfo (names the version)
#   .quorvin-install-root        the marker, listing every file above
#
# The executable's install rule is in src/CMakeLists.txt; this file is
# included after every other install rule, so the marker comes last.
set(QUORVIN_APP_ID com.oskvargroup.quorvin)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUORVIN_APP_ID}.desktop DESTINATION share/applications)
foreach(size 32 128 256)
  install(FILES ${PROJECT_BINARY_DIR}/icons/${size}x${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${QUORVIN_APP_ID}.png)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/${QUORVIN_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${QUORVIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${QUORVIN_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/register-desktop DESTINATION .)

# The marker proves that the directory is the application's own and lists
# what the application put there: the updater replaces the directory only
# when it holds nothing else.
install(CODE [[
  set(quorvin_app_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(quorvin_listing "")
  foreach(quorvin_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(FIND "${quorvin_file}" "${quorvin_app_dir}/" quorvin_at)
    if(quorvin_at EQUAL 0)
      string(LENGTH "${quorvin_app_dir}/" quorvin_length)
      string(SUBSTRING "${quorvin_file}" ${quorvin_length} -1 quorvin_relative)
      # DESTINATION . installs as "<prefix>/./name".
      string(REGEX REPLACE "^(\\./)+" "" quorvin_relative "${quorvin_relative}")
      string(APPEND quorvin_listing "${quorvin_relative}\n")
    endif()
  endforeach()
  file(WRITE "${quorvin_app_dir}/.quorvin-install-root" "${quorvin_listing}")
  message(STATUS "Application directory: ${quorvin_app_dir}")
]])
