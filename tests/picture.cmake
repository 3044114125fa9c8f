# The graphics screen's tests read the picture's output with a real terminal
# emulator, libvterm.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NALVI_PICTURE_VTERM REQUIRED IMPORTED_TARGET vterm)
target_link_libraries(nalvi_tests PRIVATE PkgConfig::NALVI_PICTURE_VTERM)
