# The seed files shipped with the stand-in services are read from the source tree.
target_compile_definitions(tests_sandbox PRIVATE GRAVLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
