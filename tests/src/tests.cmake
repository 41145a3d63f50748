# Integration tests talk to the loopback stand-in services over real sockets.
if(TARGET gravlin_sandbox)
  target_link_libraries(tests_src PRIVATE gravlin_sandbox)
endif()
# The engine tests read the sample seed the stand-in ships with.
target_compile_definitions(tests_src PRIVATE GRAVLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
