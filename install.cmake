# Desktop integration: a launcher on the PATH, the menu entry, the icon, and an
# opt-in autostart. The program itself stays in lib/tavorine, where its
# TAVORINE.CFG lives beside it, so that directory must be writable by the user.
# The entry and the script name the program by the prefix given at install time.
install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/tavorine.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/tavorine.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(TAVORINE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/tavorine/tavorine\")
  set(TAVORINE_DESKTOP_FILE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/tavorine.desktop\")
  set(desktop \"\${root}/${CMAKE_INSTALL_DATADIR}/applications/tavorine.desktop\")
  set(autostart \"\${root}/${CMAKE_INSTALL_BINDIR}/tavorine-enable-autostart\")
  set(launcher \"\${root}/${CMAKE_INSTALL_BINDIR}/tavorine\")
  message(STATUS \"Installing: \${desktop}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/res/desktop/tavorine.desktop.in\" \"\${desktop}\" @ONLY)
  message(STATUS \"Installing: \${autostart}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/res/desktop/enable-autostart.sh.in\" \"\${autostart}\" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # A relative link: the program finds its own directory through it.
  message(STATUS \"Installing: \${launcher}\")
  file(CREATE_LINK \"../${CMAKE_INSTALL_LIBDIR}/tavorine/tavorine\" \"\${launcher}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${desktop}\" \"\${autostart}\" \"\${launcher}\")
")
