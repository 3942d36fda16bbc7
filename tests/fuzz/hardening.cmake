# The INI reader and the loading of a received file, each on arbitrary bytes.
foreach(target fuzz_ini fuzz_dataset)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
target_link_libraries(fuzz_ini PRIVATE plavex_app)
target_link_libraries(fuzz_dataset PRIVATE plavex_toolkit)
