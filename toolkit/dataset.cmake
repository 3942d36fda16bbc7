# Datasets, images, UIDs and the start and stop of the library side.
target_sources(plavex_toolkit PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lbase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lbitmapbase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lbitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomuid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomelement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomdsload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomdssave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomdsvalue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomdsimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomfilesink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomloadstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomprewrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomscan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ldicomstorefile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lfilesync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lmemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lj2kcodec.cpp)
