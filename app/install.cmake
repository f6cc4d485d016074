# What `cmake --install` puts in place: the program and its command-line companion, the desktop
# entry that starts the program from the menus, and its icon under the name the entry uses.
include(GNUInstallDirs)

install(TARGETS quillorn quillorn-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quillorn.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pictures/0-app.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME quillorn.svg)
