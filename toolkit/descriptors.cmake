# Accepting connections within the open-file limit.
target_sources(plavex_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ul/descriptors.h
  ${CMAKE_CURRENT_LIST_DIR}/ul/descriptors.cpp)
