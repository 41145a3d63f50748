# Integration tests talk to the loopback stand-in services over real sockets.
if(TARGET gravlin_sandbox)
  target_link_libraries(tests_discord PRIVATE gravlin_sandbox)
endif()
# The integration tests read the sample seed the stand-in ships with.
target_compile_definitions(tests_discord PRIVATE GRAVLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The step-failing loopback server is shared with the Corvane client's tests.
target_link_libraries(tests_discord PRIVATE gravlin_test_support)
