# Benchmarks of the finale in the terminal (not tests; run by hand, see
# bench/README.md): Render on the finale's frames, and the real nalvi in a
# pseudo-terminal.
find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
  message(STATUS "Finale benchmarks: Google Benchmark not found, not built")
  return()
endif()
add_executable(finale_render_bench ${CMAKE_SOURCE_DIR}/bench/finale_render_bench.cpp)
set_target_properties(finale_render_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_options(finale_render_bench PRIVATE -Wall -Wextra -Werror)
target_link_libraries(finale_render_bench PRIVATE
  -Wl,--start-group nalvi_program nalvi_host -Wl,--end-group benchmark::benchmark)
if(TARGET assets)
  add_dependencies(finale_render_bench assets)
  target_compile_definitions(finale_render_bench PRIVATE NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
endif()
