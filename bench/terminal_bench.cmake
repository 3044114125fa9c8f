# Start-up and key echo of the real nalvi in a pseudo-terminal (not a test:
# run build/bench/terminal_bench by hand; it prints figures).
add_executable(terminal_bench ${CMAKE_SOURCE_DIR}/bench/terminal_bench.cpp)
set_target_properties(terminal_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_options(terminal_bench PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(terminal_bench PRIVATE NALVI_BINARY="$<TARGET_FILE:nalvi>")
target_link_libraries(terminal_bench PRIVATE nalvi_pty_terminal)
add_dependencies(terminal_bench nalvi)
