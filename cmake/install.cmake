# cmake --install BUILD --prefix P:
#   P/bin/zfdemo, P/bin/showgen, the show in P/share/zfdemo/show (made by showgen at install time),
#   the desktop entry, the icon and the manual page.
include(GNUInstallDirs)

install(TARGETS zfdemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/zfdemo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/zfdemo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(FILES ${PROJECT_SOURCE_DIR}/docs/zfdemo.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

if(TARGET showgen)
  install(TARGETS showgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The show is generated where it is installed, so that building stays quick. zfdemo finds
  # it from its own place: <bin>/../share/zfdemo/show.
  install(CODE "
    set(show \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zfdemo/show\")
    message(STATUS \"Generating the show: \${show}\")
    file(REMOVE_RECURSE \"\${show}\")
    execute_process(COMMAND \"$<TARGET_FILE:showgen>\" \"\${show}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"showgen could not write the show into \${show}\")
    endif()
  ")
endif()
