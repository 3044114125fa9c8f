# The finale's tests read the shipped data files the build makes.
if(TARGET assets)
  add_dependencies(nalvi_tests assets)
  target_compile_definitions(nalvi_tests PRIVATE NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
endif()
if(TARGET make_assets)
  target_compile_definitions(nalvi_tests PRIVATE NALVI_MAKE_ASSETS="$<TARGET_FILE:make_assets>")
endif()
