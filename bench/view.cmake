# The view's speed under the mouse: windowing step, paint, stitch, each beside its anchor.
add_executable(view_bench ${CMAKE_CURRENT_LIST_DIR}/view/view_bench.cpp)
target_link_libraries(view_bench PRIVATE plavex_view benchmark::benchmark)
