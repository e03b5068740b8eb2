# cpack (run in the Windows build folder) makes
# kakikomi-<version>-windows-x64.zip: one folder with kakikomi.exe and
# kakikomi-cli.exe (linked statically: no DLL to find), the stand-in writer programs and the
# demo program in sim-writers\, a README in Japanese and English, and the
# LICENSE.
file(GLOB kakikomi_sim_writers ${PROJECT_SOURCE_DIR}/sim/writers/*.MOT
     ${PROJECT_SOURCE_DIR}/tests/fixtures/h8prog/blink.mot)
install(FILES ${kakikomi_sim_writers} DESTINATION sim-writers)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kakikomi)
set(CPACK_PACKAGE_VENDOR "The kakikomi developers")
set(CPACK_PACKAGE_FILE_NAME kakikomi-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
