# Integration tests talk to the loopback stand-in services over real sockets.
if(TARGET gravlin_sandbox)
  target_link_libraries(tests_src PRIVATE gravlin_sandbox)
endif()
