target_sources(plavex_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lbase.cpp)
