# End-to-end tests serve the stand-in services from the test process to the binary they run.
if(TARGET gravlin_sandbox)
  target_link_libraries(tests_app PRIVATE gravlin_sandbox)
endif()
target_compile_definitions(tests_app PRIVATE GRAVLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The configuration round trip reads config.yaml back with the tool's own reader.
if(TARGET gravlin)
  target_link_libraries(tests_app PRIVATE gravlin)
endif()
# The tool runs as a child process on a pseudo-terminal.
target_link_libraries(tests_app PRIVATE gravlin_test_support)
# --version must print the project version.
target_compile_definitions(tests_app PRIVATE GRAVLIN_VERSION="${PROJECT_VERSION}")
