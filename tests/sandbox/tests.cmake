# The seed files shipped with the stand-in services are read from the source tree.
target_compile_definitions(tests_sandbox PRIVATE GRAVLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The binary's tests start the real program.
if(TARGET corvane-gravlin-sandbox)
  add_dependencies(tests_sandbox corvane-gravlin-sandbox)
  target_compile_definitions(tests_sandbox PRIVATE GRAVLIN_SANDBOX_BIN="$<TARGET_FILE:corvane-gravlin-sandbox>")
endif()
# It starts the sandbox binary as a child process.
target_link_libraries(tests_sandbox PRIVATE gravlin_test_support)
