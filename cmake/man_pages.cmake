# Installs a man page made in the build folder as the system keeps them:
# compressed with gzip -9n (no name, no time stamp, so the package is the
# same build after build). The page itself stays beside it, uncompressed,
# for the tests that hold it to the code.
function(kakikomi_install_man page section)
  get_filename_component(name ${page} NAME)
  set(gz ${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9 -n -c ${page} > ${gz}
    DEPENDS ${page}
    VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
