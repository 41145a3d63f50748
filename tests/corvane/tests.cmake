# Integration tests talk to the loopback stand-in services over real sockets.
if(TARGET gravlin_sandbox)
  target_link_libraries(tests_corvane PRIVATE gravlin_sandbox)
endif()

# Bot extensions loaded at run time by the extension tests. They resolve the library's symbols
# from the test program (exported with ENABLE_EXPORTS), and -fno-gnu-unique lets dlclose really
# unmap them so that a reload reads the file afresh.
set(corvane_ext_dir ${CMAKE_BINARY_DIR}/test_extensions)
foreach(ext greeter_v1 greeter_v2 nosetup)
  string(REGEX REPLACE "_v[0-9]+$" "" ext_src ${ext})
  add_library(corvane_ext_${ext} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/corvane/extensions/${ext_src}.cpp)
  target_include_directories(corvane_ext_${ext} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(corvane_ext_${ext} PRIVATE Boost::boost nlohmann_json::nlohmann_json fmt::fmt)
  target_compile_options(corvane_ext_${ext} PRIVATE -fno-gnu-unique)
  set_target_properties(corvane_ext_${ext} PROPERTIES PREFIX "" OUTPUT_NAME ${ext}
    LIBRARY_OUTPUT_DIRECTORY ${corvane_ext_dir})
  add_dependencies(tests_corvane corvane_ext_${ext})
endforeach()
target_compile_definitions(corvane_ext_greeter_v2 PRIVATE GREETER_VERSION=2)
set_target_properties(tests_corvane PROPERTIES ENABLE_EXPORTS ON)
target_compile_definitions(tests_corvane PRIVATE CORVANE_TEST_EXTENSION_DIR="${corvane_ext_dir}")
# The step-failing loopback server lives with the helpers every test folder may use.
target_link_libraries(tests_corvane PRIVATE gravlin_test_support)
