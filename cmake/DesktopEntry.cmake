# The desktop entry declares the `quorvin` URL scheme, so the desktop hands
# launch URLs to the program; the icon it names is installed beside it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.oskvargroup.quorvin.desktop
        DESTINATION share/applications)
foreach(size 32 128 256)
  install(FILES ${PROJECT_BINARY_DIR}/icons/${size}x${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME com.oskvargroup.quorvin.png)
endforeach()
