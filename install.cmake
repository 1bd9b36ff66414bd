# Desktop integration: a launcher on the PATH, the menu entry, the icon, and an
# opt-in autostart. The program itself stays in lib/tavorine, where its
# TAVORINE.CFG lives beside it, so that directory must be writable by the user.
set(TAVORINE_EXEC "${CMAKE_INSTALL_FULL_LIBDIR}/tavorine/tavorine")
set(TAVORINE_DESKTOP_FILE "${CMAKE_INSTALL_FULL_DATADIR}/applications/tavorine.desktop")
configure_file(${CMAKE_SOURCE_DIR}/res/desktop/tavorine.desktop.in ${CMAKE_BINARY_DIR}/tavorine.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/res/desktop/enable-autostart.sh.in
  ${CMAKE_BINARY_DIR}/tavorine-enable-autostart @ONLY)

install(FILES ${CMAKE_BINARY_DIR}/tavorine.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/res/desktop/tavorine.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(PROGRAMS ${CMAKE_BINARY_DIR}/tavorine-enable-autostart DESTINATION ${CMAKE_INSTALL_BINDIR})
# The launcher is a symlink: the program finds its own directory through it.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}\")
  file(CREATE_LINK \"${TAVORINE_EXEC}\" \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/tavorine\" SYMBOLIC)
")
