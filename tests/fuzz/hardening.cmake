# The INI reader and the loading of a received file, each on arbitrary bytes.
foreach(target ini_fuzz dataset_fuzz)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
target_link_libraries(ini_fuzz PRIVATE plavex_app)
target_link_libraries(dataset_fuzz PRIVATE plavex_toolkit)
